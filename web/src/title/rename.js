// The world's name edited in place: the title button of the top bar becomes a box for it.

import { h } from '../dom.js';
import { composing, isSubmitEnter } from '../ime.js';

/**
 * Puts a box holding `name` where `button` is. Enter or leaving the box keeps what was typed,
 * Escape does not; either way the button comes back and `done(typed)` gets the trimmed text
 * kept, or null. Returns the function that ends the box at once (`end(true)` keeps the text).
 */
export function editInPlace(button, name, done) {
  const input = h('input', {
    type: 'text',
    class: 'world-title-input',
    value: name,
    maxLength: 40,
    attrs: { 'aria-label': '世界の名前' },
  });
  let ended = false;
  const end = (keep) => {
    if (ended) return;
    ended = true;
    const typed = input.value.trim();
    input.replaceWith(button);
    done(keep ? typed : null);
  };
  input.addEventListener('keydown', (e) => {
    if (composing(e)) return;
    if (isSubmitEnter(e)) end(true);
    else if (e.key === 'Escape') end(false);
  });
  input.addEventListener('blur', () => end(true));
  button.replaceWith(input);
  input.focus();
  input.select();
  return end;
}
