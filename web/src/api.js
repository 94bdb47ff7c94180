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
    return this.body && typeof this.body === 'object' && !Array.isArray(this.body)
      ? this.body.error || null
      : null;
  }
}

// XMLHttpRequest rather than fetch: Chromium hands a large answer (a world of many megabytes)
// to an XHR that parses JSON itself markedly sooner than to fetch's body stream.
function call(method, path, body, forWorld) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open(method, path);
    xhr.responseType = 'json';
    xhr.setRequestHeader('X-World', forWorld || world);
    if (body !== undefined) xhr.setRequestHeader('Content-Type', 'application/json');
    xhr.onload = () => {
      // A 200 without a JSON body is an answer cut short, as good as no answer.
      const cut = xhr.status === 200 && xhr.response === null;
      resolve(new Reply(cut ? 0 : xhr.status, xhr.response));
    };
    xhr.onerror = xhr.onabort = xhr.ontimeout = () => resolve(new Reply(0, null));
    xhr.send(body === undefined ? null : JSON.stringify(body));
  });
}

export const get = (path, forWorld) => call('GET', path, undefined, forWorld);
export const post = (path, body = {}, forWorld) => call('POST', path, body, forWorld);

/** Short Japanese text for an answer that failed without its own message. */
export function failText(reply, missingText = 'この機能はまだ使えません') {
  if (reply.offline) return 'Vantorel の本体につながりません';
  if (reply.missing) return missingText;
  return reply.error || `うまくいきませんでした（${reply.status}）`;
}
