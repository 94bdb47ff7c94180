// The note on a change just made, with a 元に戻す that takes back exactly that change. It stays
// only while that change is the last step of the world's history: a later change, an undo or
// another world opened takes it away, so that its button never undoes something else.

import { toast } from '../ui.js';

const shown = new Set();

/** Shows `text` with 元に戻す for `step`, the last step of `doc`; `undo` takes it back. */
export function undoNotice(doc, step, text, undo) {
  let close = null;
  const stop = doc.onChange(() => doc.lastStep !== step && close());
  close = toast(text, {
    label: '元に戻す',
    // A press that reaches a note already gone (it was taken away a moment ago) does nothing.
    action: () => doc.lastStep === step && undo(),
    onClose: () => {
      stop();
      shown.delete(close);
    },
  });
  shown.add(close);
}

/** Takes away every such note (the world they belong to is no longer open). */
export function dropUndoNotices() {
  for (const close of [...shown]) close();
}
