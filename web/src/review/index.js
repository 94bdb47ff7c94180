// Study that lasts: the side list's 復習 with the number of topics due today across every world,
// a quiet note once on a day with reviews due, and the review itself (view.js). The counts follow
// the open world's changes, the window's focus (another window or device may have studied), and
// the clock.

import { h } from '../dom.js';
import { toast } from '../ui.js';
import { openWorldEntries, otherWorldEntries, byDay } from './due.js';
import { openReview } from './view.js';
import { now, onClockMoved } from './clock.js';

const TOLD = 'vantorel.review.told';

const badge = h('span', { class: 'count-badge', hidden: true });
let reviews = null;

export const reviewTool = {
  label: '復習',
  icon: 'book',
  badge,
  run: (hooks) => openReview(hooks, () => reviews.gather()),
  start: (hooks) => (reviews = new Reviews(hooks)),
};

class Reviews {
  constructor(hooks) {
    this.hooks = hooks;
    // What the back end said of the other worlds: {world (the one open when asked), entries, unreadable}.
    this.others = null;
    hooks.watch((what) => what === 'doc' && this.changed());
    window.addEventListener('focus', () => this.hooks.doc() && this.fetch());
    onClockMoved(() => this.fetch());
    // A new day may begin while the page is open.
    setInterval(() => this.count(), 60000);
  }

  changed() {
    if (this.others?.world !== this.hooks.world()) return this.fetch();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.count(), 300);
  }

  async fetch() {
    const world = this.hooks.world();
    const others = await otherWorldEntries(world);
    if (world !== this.hooks.world()) return;
    this.others = { world, ...(others || { entries: [], unreadable: [] }) };
    this.count();
  }

  /** Every studied topic: {entries, unreadable}, the other worlds asked again. */
  async gather() {
    await this.fetch();
    const doc = this.hooks.doc();
    const mine = doc ? openWorldEntries(doc, this.hooks.world()) : [];
    return { entries: [...mine, ...(this.others?.entries || [])], unreadable: this.others?.unreadable || [] };
  }

  count() {
    const doc = this.hooks.doc();
    if (!doc || !this.others) return;
    const t = now();
    const due = byDay([...openWorldEntries(doc, this.hooks.world()), ...this.others.entries], t).today.length;
    badge.hidden = !due;
    badge.textContent = String(due);
    badge.title = `今日の復習 ${due} 件`;
    this.tell(due, t);
  }

  /** Says once a day, quietly, that reviews are due. */
  tell(due, t) {
    const day = new Date(t).toDateString();
    if (!due || localStorage.getItem(TOLD) === day) return;
    localStorage.setItem(TOLD, day);
    toast(`今日の復習が ${due} 件あります。`, {
      ms: 8000,
      label: '復習する',
      action: () => reviewTool.run(this.hooks),
    });
  }
}
