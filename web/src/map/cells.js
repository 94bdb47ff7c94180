// Topics by position: a grid of square cells, each listing the shown topics (those not hidden
// under a folded one) whose card starts in it (the left middle of the card, where its `x` and
// `y` are). A look-up visits only the cells that a rectangle meets, widened by the largest
// card, so that it finds every card that may reach into the rectangle, and a few more. A grid
// is built for one state of positions and of the tree and never changed: any change of them
// builds a new one.

import { MAX_W, MAX_H } from './geometry.js';
import { num } from '../text.js';

const CELL = 400;

export class Cells {
  /** Indexes the shown topics of `doc` (a WorldDoc); an empty grid without one. */
  constructor(doc) {
    this.doc = doc;
    this.cells = new Map();
    // The number of shown topics.
    this.count = 0;
    this.rect = null;
    if (!doc) return;
    const nodes = doc.nodes;
    for (const id in nodes) {
      if (doc.hidden.has(id)) continue;
      this.count++;
      const n = nodes[id];
      const key = cellKey(Math.floor(num(n.x) / CELL), Math.floor(num(n.y) / CELL));
      let list = this.cells.get(key);
      if (!list) this.cells.set(key, (list = []));
      list.push(id);
    }
  }

  /** Ids in cells that overlap the world rectangle; once more than `most` are found, no more. */
  query(x0, y0, x1, y1, most = Infinity) {
    const cx0 = Math.floor((x0 - MAX_W) / CELL),
      cx1 = Math.floor(x1 / CELL);
    const cy0 = Math.floor((y0 - MAX_H) / CELL),
      cy1 = Math.floor((y1 + MAX_H) / CELL);
    const out = [];
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > this.cells.size) {
      for (const [key, ids] of this.cells) {
        const [cx, cy] = splitKey(key);
        if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1) for (const id of ids) out.push(id);
        if (out.length > most) break;
      }
      return out;
    }
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) {
        const ids = this.cells.get(cellKey(cx, cy));
        if (ids) for (const id of ids) out.push(id);
        if (out.length > most) return out;
      }
    }
    return out;
  }

  /** The rectangle around every shown topic, with a margin, or null; measured once per grid. */
  bounds() {
    if (this.rect) return this.rect;
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    const doc = this.doc;
    for (const id in doc.nodes) {
      if (doc.hidden.has(id)) continue;
      const n = doc.nodes[id];
      x0 = Math.min(x0, num(n.x));
      x1 = Math.max(x1, num(n.x) + MAX_W);
      y0 = Math.min(y0, num(n.y) - MAX_H);
      y1 = Math.max(y1, num(n.y) + MAX_H);
    }
    if (!Number.isFinite(x0)) return null;
    return (this.rect = { x0: x0 - 50, y0: y0 - 50, x1: x1 + 50, y1: y1 + 50 });
  }
}

function cellKey(cx, cy) {
  return cx * 1048576 + cy;
}
function splitKey(k) {
  const cx = Math.round(k / 1048576);
  return [cx, k - cx * 1048576];
}
