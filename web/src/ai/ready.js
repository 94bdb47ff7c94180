// What an answer may do when it arrives: open its dialog or take the focus only where that
// interrupts nothing, and otherwise wait in its card.

import { h, fill, isTypingTarget } from '../dom.js';

/** True when topic `id` is shown, no dialog is open and nobody is typing. */
export function mayInterrupt(hooks, id) {
  return hooks.shown(id) && !isTypingTarget(document.activeElement) && !document.querySelector('.shade');
}

/**
 * The card of an answer that is looked at in a dialog: `lines` (nodes), 閉じる and the button
 * `label` that runs `open`; opened at once where that interrupts nothing.
 */
export function readyCard(hooks, job, id, lines, label, open) {
  fill(
    job.body,
    lines,
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { text: '閉じる', on: { click: () => job.close() } }),
      h('button', { class: 'primary', text: label, on: { click: open } }),
    ),
  );
  if (mayInterrupt(hooks, id)) open();
}
