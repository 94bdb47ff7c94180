// Editing a title in place: a text box laid over the card, at the map's scale. Enter keeps
// the text, Shift+Enter starts a new line, Tab keeps it and adds a child, Escape cancels.
// Keys pressed while an input method is composing belong to the input method. A title typed
// while another window renamed or deleted the topic is never put over theirs unseen: it is
// handed on as a clash for the user to decide.

import { composing } from '../ime.js';
import { nodeKey } from '../doc.js';
import { FONT_STACK, PAD_X, PAD_Y } from './geometry.js';
import { num, trimTitle } from '../text.js';

export class TitleEditor {
  /**
   * `after(kind, id)` runs once editing ends: kind is "enter", "tab", "blur" or "cancel".
   * `clash(id, base, mine)` gets a title typed over a version changed elsewhere meanwhile.
   */
  constructor(view, after, clash) {
    this.view = view;
    this.after = after;
    this.clash = clash;
    this.ta = document.createElement('textarea');
    this.ta.className = 'title-editor';
    this.ta.spellcheck = false;
    this.ta.setAttribute('aria-label', 'トピックの名前');
    this.ta.addEventListener('keydown', (e) => this.key(e));
    this.ta.addEventListener('input', () => this.fit());
    this.ta.addEventListener('blur', () => this.end('blur'));
    view.host.append(this.ta);
    this.id = null;
  }

  get active() {
    return this.id !== null;
  }

  start(id, { fresh = false } = {}) {
    const n = this.view.doc.node(id);
    if (!n) return;
    if (this.active) this.end('blur');
    this.id = id;
    this.fresh = fresh;
    this.from = n;
    this.view.editingId = id;
    this.ta.value = typeof n.title === 'string' ? n.title : '';
    this.startText = this.ta.value;
    this.ta.classList.add('open');
    this.place();
    this.ta.focus({ preventScroll: true });
    this.ta.select();
    this.view.draw();
  }

  place() {
    if (!this.active) return;
    const v = this.view;
    const n = v.doc.node(this.id);
    // Deleted elsewhere: what was typed goes on as a clash; an untouched box just closes.
    if (!n) return this.end(this.ta.value === this.startText ? 'cancel' : 'blur');
    const b = v.box(this.id);
    const p = v.toScreen(num(n.x), num(n.y) - b.h / 2);
    const s = Math.max(v.s, 0.6);
    this.ta.style.left = `${p.x}px`;
    this.ta.style.top = `${p.y}px`;
    this.ta.style.font = `600 ${14 * s}px ${FONT_STACK}`;
    this.ta.style.padding = `${PAD_Y * s}px ${PAD_X * s}px`;
    this.ta.style.minWidth = `${Math.max(b.w, 180) * s}px`;
    this.fit();
  }

  fit() {
    this.ta.style.height = 'auto';
    this.ta.style.height = `${this.ta.scrollHeight + 2}px`;
    this.ta.style.width = 'auto';
  }

  key(e) {
    e.stopPropagation();
    if (composing(e)) return;
    if (e.key === 'Enter' && !e.shiftKey && !e.altKey) {
      e.preventDefault();
      this.end('enter');
    } else if (e.key === 'Tab') {
      e.preventDefault();
      this.end(e.shiftKey ? 'enter' : 'tab');
    } else if (e.key === 'Escape') {
      e.preventDefault();
      this.end('cancel');
    }
  }

  /** Keeps or drops the text and closes the box. */
  end(kind) {
    if (!this.active) return;
    const id = this.id;
    const fresh = this.fresh;
    this.id = null;
    this.view.editingId = null;
    this.ta.classList.remove('open');
    const doc = this.view.doc;
    const n = doc.node(id);
    const text = trimTitle(this.ta.value);
    const from = this.from;
    if (n && kind === 'cancel' && fresh && !n.title) {
      // A topic made a moment ago and not named goes away again.
      doc.removeTopics([id]);
    } else if (kind !== 'cancel' && text !== this.startText && (!n || n.title !== from.title)) {
      this.clash(id, from, { ...from, title: text, updated: Date.now() });
    } else if (n && kind !== 'cancel' && text !== (n.title ?? '')) {
      const named = { ...n, title: text, updated: Date.now() };
      if (!(fresh && doc.amend(nodeKey(id), named))) doc.apply([[nodeKey(id), named]], { label: '名前を変更' });
    }
    this.view.draw();
    if (kind !== 'blur') this.view.host.focus({ preventScroll: true });
    this.after(kind, id);
  }
}
