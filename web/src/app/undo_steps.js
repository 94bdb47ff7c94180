// Undo and redo of the open world: the undo history of each world opened in this page (kept
// while another one is open), what a step taken back or again says and shows, and the notes
// whose 元に戻す takes back exactly their change.

import { toast } from '../ui.js';
import { showStep } from '../undo/shown.js';
import { undoNotice } from '../undo/notice.js';

export class UndoSteps {
  /** `hooks`: doc() (the open world, or null), view() (the map), endEdit(), changed() (buttons). */
  constructor(hooks) {
    this.hooks = hooks;
    this.histories = new Map();
    // What to do besides, when a step is taken back (by any undo): see note.
    this.onUndo = new WeakMap();
  }

  /** Keeps the history of `doc` (world `id`) while another world is open. */
  keep(id, doc) {
    this.histories.set(id, { undo: doc.undoStack, redo: doc.redoStack });
  }

  /** Gives `doc` (world `id`, just opened) the history it had when it was left. */
  restore(id, doc) {
    if (this.histories.has(id)) doc.adopt(this.histories.get(id));
  }

  undo() {
    this.hooks.endEdit();
    const step = this.hooks.doc()?.undo();
    this.done(step, 'before', '元に戻しました', '元に戻せません');
    if (step && !step.refused) this.onUndo.get(step)?.();
  }

  redo() {
    this.done(this.hooks.doc()?.redo(), 'after', 'やり直しました', 'やり直せません');
  }

  /** Tells how an undo (`side` "before") or a redo ("after") went, and shows what it changed. */
  done(step, side, done, refused) {
    if (!step) return;
    if (step.refused) {
      toast(`ほかの画面での変更と重なるため「${step.refused.label || '変更'}」は${refused}。`, {
        kind: 'warn',
        ms: 5000,
      });
      this.hooks.changed();
      return;
    }
    toast(`${done}: ${step.label || '変更'}`, { ms: 1800 });
    showStep(this.hooks.view(), step, side);
  }

  /**
   * A note on a change just made (`since`: the last undo step before it), whose button takes
   * back that change while it is the last one (undo/notice.js); without a button when the
   * change made no step.
   * `undone` runs whenever that step is taken back, by the button or otherwise.
   */
  note(text, since, undone) {
    const doc = this.hooks.doc();
    const step = doc.lastStep;
    if (step === since) return toast(text);
    if (undone) this.onUndo.set(step, undone);
    undoNotice(doc, step, text, () => doc === this.hooks.doc() && this.undo());
  }
}
