// The sizes of the cards of one world (see geometry.js). A card is measured when it is drawn
// with its text or its measured size is asked for, and the measure is kept until its node
// object (replaced on every change) or the count folded below it changes. A card drawn too
// small to read has its size guessed instead, which costs far less.

import { measure, estimate } from './geometry.js';
import { num } from '../text.js';

export class CardSizes {
  /** For the topics of `doc` (a WorldDoc), measured with the fonts of canvas context `ctx`. */
  constructor(ctx, doc) {
    this.ctx = ctx;
    this.doc = doc;
    // Measured cards by id; cleared by the owner when fonts or every node may have changed.
    this.boxes = new Map();
  }

  /** The number of topics that a folded topic hides (0 when it is not folded). */
  foldedCount(id) {
    const n = this.doc.node(id);
    return n && n.fold ? this.doc.subtree(id).length - 1 : 0;
  }

  /** The measured card of a topic (measured now if needed). */
  box(id) {
    const n = this.doc.node(id);
    const cached = this.boxes.get(id);
    if (cached && cached.src === n && (!n.fold || cached.folded === this.foldedCount(id))) return cached;
    const b = measure(this.ctx, n, n.fold ? this.foldedCount(id) : 0);
    this.boxes.set(id, b);
    return b;
  }

  /** A card's size: measured when `precise`, else as measured if still current, else guessed. */
  size(id, precise) {
    if (precise) return this.box(id);
    const n = this.doc.nodes[id];
    const c = this.boxes.get(id);
    return c && c.src === n ? c : estimate(n);
  }

  /** The world rectangle around the cards of `ids`, as last measured or guessed; null for none. */
  extent(ids) {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const id of ids) {
      const n = this.doc.nodes[id];
      const b = this.boxes.get(id) || estimate(n);
      x0 = Math.min(x0, num(n.x));
      x1 = Math.max(x1, num(n.x) + b.w);
      y0 = Math.min(y0, num(n.y) - b.h / 2);
      y1 = Math.max(y1, num(n.y) + b.h / 2);
    }
    return Number.isFinite(x0) ? { x0, y0, x1, y1 } : null;
  }
}
