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

  /**
   * Follows change `e` of the world: a link is selected by its place in the list, so when the
   * list changed by other means than this page's own edit (an undo, another window), the same
   * link is looked up again.
   */
  follow(e) {
    const view = this.hooks.view();
    const linksChange = e.source !== 'local' && e.changes.find((c) => c.key === 'm:links');
    if (view.selectedLink >= 0 && (e.source === 'remote' || linksChange)) {
      const was =
        linksChange && Array.isArray(linksChange.before) ? JSON.stringify(linksChange.before[view.selectedLink]) : null;
      const i = was ? this.hooks.doc().links.findIndex((l) => JSON.stringify(l) === was) : -1;
      view.selectLink(i, true);
      if (i < 0) this.hide();
    }
    if (view.selectedLink >= 0) this.show(view.selectedLink);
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
