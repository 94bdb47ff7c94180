// The one door to the back end. Every request names the open world in `X-World`.

let world = 'main';

export function setWorld(id) {
  world = id || 'main';
}
export function currentWorld() {
  return world;
}

/** An answer from the back end: `status` 0 means it could not be reached. */
export class Reply {
  constructor(status, body) {
    this.status = status;
    this.body = body;
  }
  get ok() {
    return this.status === 200;
  }
  get missing() {
    return this.status === 404;
  }
  get offline() {
    return this.status === 0;
  }
  /** The back end's own message (an `error` field), if any. */
  get error() {
    return this.body && typeof this.body === 'object' && !Array.isArray(this.body) ? this.body.error || null : null;
  }
}

/** Sends a request (`signal` may abort it); the promise of its response goes to `read`. */
export function send(method, path, body, forWorld, signal) {
  const headers = { 'X-World': forWorld || world };
  const init = { method, headers, cache: 'no-store', signal };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return fetch(path, init);
}

/** The answer to a request that `send` made. */
export async function read(sent) {
  let res;
  try {
    res = await sent;
  } catch {
    return new Reply(0, null);
  }
  let parsed = null;
  try {
    // Reading the answer as JSON straight away is quicker than taking its text first (about a
    // tenth of a second on a world of 12 MB). Every answer says its length; an empty one has
    // no body.
    parsed = res.headers.get('Content-Length') === '0' ? null : await res.json();
  } catch {
    // The connection closed mid-answer, or the answer was not JSON.
    return new Reply(res.status === 200 ? 0 : res.status, null);
  }
  return new Reply(res.status, parsed);
}

export const get = (path, forWorld) => read(send('GET', path, undefined, forWorld));
export const post = (path, body = {}, forWorld, signal) => read(send('POST', path, body, forWorld, signal));

/** Short Japanese text for an answer that failed, the back end's own message when it gave one. */
export function failText(reply) {
  if (reply.offline) return 'Vantorel の本体につながりません';
  // Every request of this page has its route: a back end that knows none is of another version.
  if (reply.missing) return 'Vantorel の本体がこの操作を知りません（本体の版がこの画面と違います）';
  return reply.error || `うまくいきませんでした（${reply.status}）`;
}
