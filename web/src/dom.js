// Small DOM helpers. Everything that comes from a world, a link preview or an AI answer goes
// into the page through text nodes or properties, never through HTML parsing: there is no
// innerHTML anywhere in this client.

/**
 * Builds an element. `props` may hold `class`, `text`, `title`, `on` (event map), `attrs`
 * (plain attributes), `style` (CSSOM properties) and any DOM property such as `value`.
 * Children are nodes, texts (added as text nodes) or falsy values (skipped).
 */
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = v;
    else if (k === 'on') for (const [ev, fn] of Object.entries(v)) el.addEventListener(ev, fn);
    else if (k === 'attrs') for (const [a, av] of Object.entries(v)) el.setAttribute(a, av);
    else if (k === 'style') Object.assign(el.style, v);
    else if (k === 'dataset') Object.assign(el.dataset, v);
    else el[k] = v;
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const c of children.flat(Infinity)) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
  return el;
}

/** Replaces what `el` holds by `children` (as `h` takes them: falsy ones are skipped). */
export function fill(el, ...children) {
  return append(clear(el), children);
}

/** "3分前" style age of a millisecond time stamp. */
export function ago(ms, now = Date.now()) {
  if (!ms) return '';
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 60) return 'たった今';
  if (s < 3600) return `${Math.floor(s / 60)}分前`;
  if (s < 86400) return `${Math.floor(s / 3600)}時間前`;
  if (s < 86400 * 30) return `${Math.floor(s / 86400)}日前`;
  return dateText(ms);
}

export function dateText(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}/${p(d.getMonth() + 1)}/${p(d.getDate())}`;
}

export function timeText(ms) {
  if (!ms) return '';
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  const today = new Date();
  const sameDay = d.toDateString() === today.toDateString();
  const hm = `${p(d.getHours())}:${p(d.getMinutes())}`;
  return sameDay ? hm : `${d.getMonth() + 1}/${d.getDate()} ${hm}`;
}

/** True when the event's target is a place where the user types. */
export function isTypingTarget(t) {
  if (!t || !(t instanceof Element)) return false;
  if (t.isContentEditable) return true;
  const tag = t.tagName;
  if (tag === 'TEXTAREA') return true;
  if (tag === 'INPUT') return !['button', 'checkbox', 'radio', 'range', 'submit'].includes(t.type);
  return tag === 'SELECT';
}

/** A textarea that grows with its content up to `max` pixels. */
export function autoGrow(ta, max = 320) {
  const fit = () => {
    // An empty box keeps the height of its rows: Chromium counts the placeholder in the
    // scroll height, wrapped at the width the box has then, and a window still being laid out
    // can be narrow enough for that to be many lines. A box that is not laid out (hidden, or
    // not in the page yet) has no height to measure either.
    if (!ta.value || !ta.offsetParent) return void (ta.style.height = '');
    ta.style.height = 'auto';
    ta.style.height = `${Math.min(max, ta.scrollHeight + 2)}px`;
  };
  ta.addEventListener('input', fit);
  // A height holds for the width it was measured at: the box is measured again when it is
  // first laid out and whenever its width changes (in the next frame, as a change of size
  // inside the observer's own call would be reported again).
  let width = -1;
  new ResizeObserver(() => {
    if (ta.offsetWidth === width) return;
    width = ta.offsetWidth;
    requestAnimationFrame(fit);
  }).observe(ta);
  return fit;
}
