// Input-method safety. While a Japanese input method is composing, the keys the user presses
// (Enter to confirm a conversion, arrows to pick a candidate, Tab, Escape) belong to the input
// method, so no shortcut of ours may act on them.

/** True while the key event is part of an input-method composition. */
export function composing(e) {
  // keyCode 229 covers browsers that end the composition before the confirming keydown.
  return !!(e.isComposing || e.keyCode === 229);
}

/** True for a plain Enter that should submit: not composing, no Shift/Alt. */
export function isSubmitEnter(e) {
  return e.key === 'Enter' && !composing(e) && !e.shiftKey && !e.altKey;
}
