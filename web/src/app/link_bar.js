// Drawing a link, and the bar of the selected link: the hint while a link is being drawn
// (until it is drawn or given up), and the selected link's kind, direction and delete.

import { h, clear } from '../dom.js';
import { toast } from '../ui.js';
import { firstLine } from '../text.js';

export class LinkBar {
  /** `bar`: the element; `hooks`: view(), actions(), doc(), deleteSelection(). */
  constructor(bar, hooks) {
    this.bar = bar;
    this.hooks = hooks;
    this.hint = null;
  }

  /** Starts a link from the selected topic; the next topic clicked is its other end. */
  start() {
    const view = this.hooks.view();
    if (!view.primary) return toast('つながりの元になるトピックを選んでください');
    view.linkFrom = view.primary;
    this.endHint();
    this.hint = toast('つなぐ先のトピックをクリックしてください（Esc でやめる）', { ms: 120000 });
  }

  /** Takes the hint away: the link is drawn or given up. */
  endHint() {
    this.hint?.();
  }

  /** Gives up the link being drawn and the selected link. */
  cancel() {
    const view = this.hooks.view();
    this.endHint();
    view.linkFrom = null;
    view.selectLink(-1, true);
    this.hide();
  }

  hide() {
    this.bar.hidden = true;
  }

  /** Shows the bar of link `i` (hidden when there is none). */
  show(i) {
    const doc = this.hooks.doc();
    const l = doc.links[i];
    if (i < 0 || !l) return this.hide();
    const actions = this.hooks.actions();
    const name = (id) => `「${firstLine(doc.node(id)?.title) || '（無題）'}」`;
    clear(this.bar).append(
      h('span', { class: 'link-name', text: `つながり ${name(l.a)} ${l.kind === 'derive' ? '→' : '—'} ${name(l.b)}` }),
      h(
        'label',
        {},
        h('input', {
          type: 'checkbox',
          checked: l.kind === 'derive',
          on: { change: (e) => actions.setLinkKind(i, e.target.checked) },
        }),
        ' 派生（矢印）',
      ),
      h('button', { class: 'link-button', text: '向きを変える', on: { click: () => actions.flipLink(i) } }),
      h('button', { class: 'link-button danger', text: '削除', on: { click: () => this.hooks.deleteSelection() } }),
    );
    this.bar.hidden = false;
  }
}
