// Room for cards that arrive or grow (a new topic, a longer title, a first post's badge, a
// branch laid out afresh): the branches they run into move aside. From each such card up to
// the root, level by level, a sibling branch that one of the moved cards now overlaps moves
// whole, down when it lies below (up when above), until it is clear of the branch that grew
// and of the siblings moved before it. The branch that holds them all has then grown, and
// the same is done one level up. Branches that hold such a card themselves stay put, and
// cards that overlapped before stay as they were.

import { num } from '../text.js';
import { MAX_W, MAX_H } from './geometry.js';

// Cards closer than this above each other count as overlapping; moved ones keep GAP.
const TOUCH = 7;
const GAP = 14;
// Cards this close side by side count as overlapping.
const SIDE = 4;
// A square grid of this side finds the cards near a card.
const CELL = 200;

/**
 * The moves that make room for cards `seeds` of `doc` (a WorldDoc), cards sized by `size(id)`
 * ({w, h}): a list of [id, dy], empty when nothing overlaps them.
 */
export function roomFor(doc, size, seeds) {
  const shown = seeds.filter((id) => doc.node(id) && !doc.hidden.has(id) && id !== 'root');
  if (!shown.length) return [];
  const dy = new Map();
  const rect = (id) => {
    const n = doc.node(id),
      b = size(id);
    const y = num(n.y) + (dy.get(id) || 0);
    return { x0: num(n.x), x1: num(n.x) + b.w, y0: y - b.h / 2, y1: y + b.h / 2 };
  };
  const moved = new Grid();
  for (const id of shown) moved.add(id, rect(id));
  // Branches holding a card that arrived or grew do not move; their ancestors are walked once.
  const fixed = new Set();
  for (const id of shown) for (let p = id; p; p = doc.parentOf(p)) fixed.add(p);
  const walked = new Set();
  for (const id of shown) {
    for (let cur = id; cur !== 'root' && !walked.has(cur); cur = doc.parentOf(cur)) {
      walked.add(cur);
      level(doc, cur, { dy, rect, moved, fixed });
    }
  }
  return [...dy].filter(([, d]) => d);
}

/** Moves the sibling branches of `cur` that the moved cards overlap, below it and above it. */
function level(doc, cur, { dy, rect, moved, fixed }) {
  const y = (id) => num(doc.node(id).y) + (dy.get(id) || 0);
  const sibs = doc.kids(doc.parentOf(cur)).filter((k) => k !== cur && !doc.hidden.has(k) && !fixed.has(k));
  const below = sibs.filter((k) => y(k) >= y(cur)).sort((a, b) => y(a) - y(b));
  const above = sibs.filter((k) => y(k) < y(cur)).sort((a, b) => y(b) - y(a));
  for (const [list, down] of [
    [below, true],
    [above, false],
  ]) {
    let wall = null;
    for (const s of list) {
      const cards = doc.subtree(s).filter((id) => !doc.hidden.has(id));
      // Cards far from every moved one are passed over before they are measured.
      if (!cards.some((id) => moved.near(doc.node(id)) && moved.hits(rect(id), rect))) continue;
      if (!wall) {
        wall = new Grid();
        for (const id of doc.subtree(cur)) if (!doc.hidden.has(id)) wall.add(id, rect(id));
      }
      const d = clearance(cards, wall, rect, down);
      // Cards folded away move with their branch.
      for (const id of doc.subtree(s)) dy.set(id, (dy.get(id) || 0) + d);
      for (const id of cards) {
        moved.add(id, rect(id));
        wall.add(id, rect(id));
      }
    }
  }
}

/** How far `cards` must move (down, or up) to be clear of every card in `wall`. */
function clearance(cards, wall, rect, down) {
  let d = 0;
  for (let round = 0; round < 100; round++) {
    let step = 0;
    for (const id of cards) {
      const r = shift(rect(id), d);
      for (const w of wall.overlapping(r, rect)) step = Math.max(step, down ? w.y1 + GAP - r.y0 : r.y1 + GAP - w.y0);
    }
    if (!step) break;
    d += down ? step : -step;
  }
  return d;
}

function shift(r, d) {
  return { x0: r.x0, x1: r.x1, y0: r.y0 + d, y1: r.y1 + d };
}

function overlap(a, b) {
  return a.x0 < b.x1 + SIDE && b.x0 < a.x1 + SIDE && a.y0 < b.y1 + TOUCH && b.y0 < a.y1 + TOUCH;
}

/** Cards by place, as they stand in the middle of the moves. */
class Grid {
  constructor() {
    this.cells = new Map();
    this.at = new Map();
    this.box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  }

  /** Whether a card placed at node `n`'s place could reach any card here, whatever its size. */
  near(n) {
    const x = num(n.x),
      y = num(n.y),
      b = this.box;
    return x < b.x1 + SIDE && x + MAX_W > b.x0 - SIDE && y - MAX_H / 2 < b.y1 + TOUCH && y + MAX_H / 2 > b.y0 - TOUCH;
  }

  add(id, r) {
    const b = this.box;
    Object.assign(b, {
      x0: Math.min(b.x0, r.x0),
      y0: Math.min(b.y0, r.y0),
      x1: Math.max(b.x1, r.x1),
      y1: Math.max(b.y1, r.y1),
    });
    const old = this.at.get(id);
    if (old) for (const k of keys(old)) this.cells.get(k)?.delete(id);
    this.at.set(id, r);
    for (const k of keys(r)) {
      let set = this.cells.get(k);
      if (!set) this.cells.set(k, (set = new Set()));
      set.add(id);
    }
  }

  /** The rectangles of the cards here that overlap `r` (cards found anew by `rect`). */
  overlapping(r, rect) {
    const out = [];
    const seen = new Set();
    for (const k of keys(r)) {
      for (const id of this.cells.get(k) || []) {
        if (seen.has(id)) continue;
        seen.add(id);
        const o = rect(id);
        if (overlap(r, o)) out.push(o);
      }
    }
    return out;
  }

  hits(r, rect) {
    return this.overlapping(r, rect).length > 0;
  }
}

function keys(r) {
  const out = [];
  for (let cx = Math.floor((r.x0 - SIDE) / CELL); cx <= Math.floor((r.x1 + SIDE) / CELL); cx++)
    for (let cy = Math.floor((r.y0 - TOUCH) / CELL); cy <= Math.floor((r.y1 + TOUCH) / CELL); cy++)
      out.push(`${cx},${cy}`);
  return out;
}
