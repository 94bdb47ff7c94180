// The open world's name in the top bar and the window's title, and renaming it in place.

import { editInPlace } from '../title/rename.js';

export class WorldTitle {
  /** `button`: the name in the top bar; `doc()`: the open world, or null. */
  constructor(button, doc) {
    this.button = button;
    this.doc = doc;
    this.renaming = null;
  }

  name() {
    return this.doc()?.name || '';
  }

  render() {
    const name = this.name();
    this.button.textContent = name || '（名前なし）';
    document.title = `${name || '名前なし'} — Vantorel`;
  }

  /** Renames the open world in place; the name goes to that world only. */
  rename() {
    const doc = this.doc();
    if (!doc) return;
    const was = this.name();
    this.renaming = editInPlace(this.button, was, (typed) => {
      this.renaming = null;
      // Left as it was, the box changes nothing (not even a rename made meanwhile elsewhere).
      if (typed && typed !== was) doc.setMeta('name', typed, { label: '世界の名前' });
      this.render();
    });
  }

  /** Makes a name being typed a change. */
  keepTyping() {
    this.renaming?.(true);
  }
}
