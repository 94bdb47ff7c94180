// The one door to the back end. A request about a world names it in `X-World`: its caller
// says which (the page may be saving one world while another is open).

/**
 * An answer from the back end, in one shape for every caller:
 * - `ok`: a success, that is status 200 with a body that carries no `error` (the back end
 *   answers what it could not do as {"error": message}, at 200 when the request itself was
 *   sound but the model declined, say; the API key's answer has `error` null when it went well);
 * - `error`: when not ok, the one Japanese text to show (the back end's own message when it
 *   gave one); null when ok;
 * - `code`: when not ok, what went wrong for a caller to decide by (the back end's `code`, see
 *   docs/API.md; "no_back_end" when it could not be reached); null when ok or not said;
 * - `body`: the answer as read (a failure's body may carry more, a clash's its revision);
 * - `status` (0: the back end could not be reached or its answer not read), `offline`,
 *   `missing`: for the callers that must tell failures apart.
 * A document asked for as it is stored (a world) is done whenever it came with 200: it may
 * hold any member, an `error` among them.
 */
export class Reply {
  constructor(status, body, { usable = true, document = false } = {}) {
    this.status = status;
    this.body = body;
    this.usable = usable;
    this.document = document;
  }
  get ok() {
    return this.status === 200 && this.usable && (this.document || this.body?.error == null);
  }
  get missing() {
    return this.status === 404;
  }
  get offline() {
    return this.status === 0;
  }
  get error() {
    if (this.ok) return null;
    if (this.offline) return 'Vantorel の本体につながりません';
    // Every request of this page has its route: a back end that knows none is of another
    // version (its 404 says only "not found").
    if (this.missing) return 'Vantorel の本体がこの操作を知りません（本体の版がこの画面と違います）';
    const message = this.body?.error;
    return typeof message === 'string' && message ? message : `うまくいきませんでした（${this.status}）`;
  }
  get code() {
    if (this.ok) return null;
    if (this.offline) return 'no_back_end';
    const code = this.body?.code;
    return typeof code === 'string' ? code : null;
  }
  /**
   * This answer, with a success that has no body or whose body fails `test` taken as a failure
   * (a back end of another version answers in another shape).
   */
  expect(test) {
    const unusable = this.ok && (this.body === null || !test(this.body));
    return unusable ? new Reply(this.status, this.body, { usable: false, document: this.document }) : this;
  }
}

/** True for a JSON object (not an array). */
export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * Sends a request about world `forWorld` (none for a request about the whole data home or none
 * of its worlds; `signal` may abort it); the promise of its response goes to `read`.
 */
export function send(method, path, body, forWorld, signal) {
  const headers = forWorld ? { 'X-World': forWorld } : {};
  const init = { method, headers, cache: 'no-store', signal };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return fetch(path, init);
}

/** The answer to a request that `send` made (`options.document`: it asks for a stored document). */
export async function read(sent, options) {
  let res;
  try {
    res = await sent;
  } catch {
    return new Reply(0, null, options);
  }
  let parsed = null;
  try {
    // Reading the answer as JSON straight away is quicker than taking its text first (about a
    // tenth of a second on a world of 12 MB). Every answer says its length; an empty one has
    // no body.
    parsed = res.headers.get('Content-Length') === '0' ? null : await res.json();
  } catch {
    // The connection closed mid-answer, or the answer was not JSON.
    return new Reply(res.status === 200 ? 0 : res.status, null, options);
  }
  return new Reply(res.status, parsed, options);
}

export const get = (path, forWorld) => read(send('GET', path, undefined, forWorld));
/** A stored document (a world) as it is. */
export const getDocument = (path, forWorld) => read(send('GET', path, undefined, forWorld), { document: true });
export const post = (path, body = {}, forWorld, signal) => read(send('POST', path, body, forWorld, signal));
