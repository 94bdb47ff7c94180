// Text helpers: search normalisation, addresses in posts, video ids, new topic ids.

/**
 * Folds a text for Japanese substring search: full-width and half-width forms alike (NFKC),
 * case ignored, katakana matched by hiragana.
 */
export function fold(s) {
  return (
    String(s || '')
      .normalize('NFKC')
      .toLowerCase()
      .replace(/[\u30a1-\u30f6]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0x60))
      // The wave dash and the minus sign that one system's input method types for what
      // another's types as the full-width tilde and hyphen-minus (which NFKC makes ~ and -).
      .replace(/\u301c/g, '~')
      .replace(/\u2212/g, '-')
  );
}

// An address ends where Japanese text begins (kana, kanji, Japanese punctuation and full-width
// forms): addresses copied from a browser carry such characters percent-encoded.
const URL_RE = /https?:\/\/[^\s<>"'()\u3000-\u30ff\u3400-\u9fff\uf900-\ufaff\uff01-\uff60]+/g;

/** Splits a text into plain pieces and web addresses: [{text}|{url}]. */
export function splitUrls(s) {
  const out = [];
  let last = 0;
  for (const m of String(s || '').matchAll(URL_RE)) {
    let url = m[0].replace(/[.,;:!?]+$/, '');
    if (m.index > last) out.push({ text: s.slice(last, m.index) });
    out.push({ url });
    last = m.index + url.length;
  }
  if (last < s.length) out.push({ text: s.slice(last) });
  return out;
}

const YT_ID = /^[A-Za-z0-9_-]{11}$/;

/** Reads a video id and a start second from an address or a bare id; null when neither. */
export function parseVideo(input) {
  const s = String(input || '').trim();
  if (YT_ID.test(s)) return { id: s, t: 0 };
  let u;
  try {
    // "youtu.be/…" as typed, without a scheme.
    u = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(s) ? s : `https://${s}`);
  } catch {
    return null;
  }
  let id = null;
  const host = u.hostname.replace(/^www\.|^m\./, '');
  if (host === 'youtu.be') id = u.pathname.slice(1).split('/')[0];
  else if (/(^|\.)youtube(-nocookie)?\.com$/.test(host)) {
    id = u.searchParams.get('v');
    const m = u.pathname.match(/^\/(embed|shorts|live|v)\/([^/?#]+)/);
    if (!id && m) id = m[2];
  }
  if (!id || !YT_ID.test(id)) return null;
  const t = u.searchParams.get('t') || u.searchParams.get('start') || new URLSearchParams(u.hash.slice(1)).get('t');
  return { id, t: parseSeconds(t) ?? 0 };
}

/**
 * A start time as seconds: "90", "90.5", "90s", "1m30s", "1:30", "1分30秒", full-width digits
 * too; 0 for nothing, null when it cannot be read.
 */
export function parseSeconds(v) {
  const s = String(v ?? '')
    .normalize('NFKC')
    .trim()
    .replace(/時間?/g, 'h')
    .replace(/分/g, 'm')
    .replace(/秒/g, 's');
  if (!s) return 0;
  if (/^\d+(\.\d+)?s?$/.test(s)) return parseFloat(s);
  const hms = s.match(/^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+(?:\.\d+)?)s)?$/);
  if (hms) return (+hms[1] || 0) * 3600 + (+hms[2] || 0) * 60 + (+hms[3] || 0);
  const colon = s.match(/^(?:(\d+):)?(\d+):(\d{1,2})$/);
  if (colon) return (+colon[1] || 0) * 3600 + +colon[2] * 60 + +colon[3];
  return null;
}

const ID_CHARS = 'abcdefghijklmnopqrstuvwxyz0123456789';

/** A fresh topic id of six letters and digits that `taken` does not hold. */
export function newId(taken) {
  const bytes = new Uint8Array(8);
  for (;;) {
    crypto.getRandomValues(bytes);
    let id = '';
    for (let i = 0; i < 6; i++) id += ID_CHARS[bytes[i] % ID_CHARS.length];
    if (!taken(id)) return id;
  }
}

/** A title as typed, with its line breaks made LF and blank lines at its end dropped. */
export function trimTitle(text) {
  return String(text ?? '')
    .replace(/\r\n?/g, '\n')
    .replace(/(\n[^\S\n]*)+$/u, '');
}

/** First line of a title. */
export function firstLine(title) {
  const s = String(title ?? '');
  const i = s.indexOf('\n');
  return i < 0 ? s : s.slice(0, i);
}

/** The display name of a post's author. */
export function authorName(by) {
  if (by === 'me') return '自分';
  if (by === undefined || by === null || by === '') return '相手';
  return String(by);
}

/** Text form of a value where text is expected. */
export function asText(v) {
  if (v === null || v === undefined) return '';
  return typeof v === 'string' ? v : JSON.stringify(v);
}

/** A stored coordinate as a number: 0 when it is missing or not a finite number. */
export function num(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}
