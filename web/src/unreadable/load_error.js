// What the map shows in place of a world that did not open: why, and the ways on. A world whose
// file cannot be read (the back end names it, leaving it as it is) is never shown as an empty
// map that a save would write over: its earlier states can be opened as a new world instead.

import { h } from '../dom.js';

/** True when the back end answered that the world's file cannot be read. */
export const isUnreadable = (reply) => reply.body?.code === 'unreadable_world';

/**
 * The box for a world that did not open; `reply` is the answer to its reading. `hooks`: retry(),
 * history(id) (the earlier states of a world that cannot be read), back() (to the world still
 * open behind the box; absent when none is).
 */
export function loadErrorBox(reply, hooks) {
  const unreadable = isUnreadable(reply);
  const text = reply.offline
    ? 'Vantorel の本体につながりません。'
    : unreadable
      ? reply.error
      : `世界を読み込めませんでした（${reply.status}）。`;
  return h(
    'div',
    { class: 'load-error', attrs: { role: 'alert' } },
    // A sentence to a line: a long one is not broken inside a word.
    h('p', { class: 'load-error-text' }, ...text.split(/(?<=。)/).map((sentence) => h('span', { text: sentence }))),
    unreadable ? h('p', { class: 'muted', text: '以前の状態から、新しい世界として開き直せます。' }) : null,
    h(
      'div',
      { class: 'load-error-actions' },
      unreadable
        ? h('button', { class: 'primary', text: '以前の状態', on: { click: () => hooks.history(reply.body.world) } })
        : null,
      h('button', { class: unreadable ? '' : 'primary', text: 'もう一度', on: { click: hooks.retry } }),
      hooks.back ? h('button', { text: '戻る', on: { click: hooks.back } }) : null,
    ),
  );
}
