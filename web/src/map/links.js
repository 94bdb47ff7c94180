// How links run on the map: a line from the edge of one card towards the other, bent into a
// gentle curve round the cards that the straight line would run through (it would read as a
// chain through them). `map` gives the document (`doc`), where topics are drawn (`pos(id)`)
// and the index of places (`query(x0, y0, x1, y1)`); `end(id)` is the size of the card at a
// link's end in the drawing at hand, so that hits are found where the links were drawn.

// How far a link may bend out of its straight line to pass beside cards (world units).
const BEND_REACH = 220;

/** Where link `l` is drawn: {a, b}, from the edge of one card towards the other; or null. */
export function linkSegment(map, end, l) {
  if (!l || typeof l !== 'object') return null;
  const doc = map.doc;
  const a = doc.node(l.a),
    b = doc.node(l.b);
  if (!a || !b || doc.hidden.has(l.a) || doc.hidden.has(l.b) || l.a === l.b) return null;
  const pa = map.pos(l.a),
    pb = map.pos(l.b);
  const ba = end(l.a),
    bb = end(l.b);
  const ca = { x: pa.x + ba.w / 2, y: pa.y },
    cb = { x: pb.x + bb.w / 2, y: pb.y };
  return { a: edgePoint(ca, cb, ba), b: edgePoint(cb, ca, bb) };
}

/** Where link `l` (drawn along `seg`) bends round cards: a curve's control point, or null. */
export function linkBend(map, end, l, seg) {
  const dx = seg.b.x - seg.a.x,
    dy = seg.b.y - seg.a.y;
  const len = Math.hypot(dx, dy);
  if (len < 1) return null;
  const nx = -dy / len,
    ny = dx / len;
  let lo = 0,
    hi = 0;
  const ids = map.query(
    Math.min(seg.a.x, seg.b.x),
    Math.min(seg.a.y, seg.b.y),
    Math.max(seg.a.x, seg.b.x),
    Math.max(seg.a.y, seg.b.y),
  );
  for (const id of ids) {
    if (id === l.a || id === l.b || map.doc.hidden.has(id)) continue;
    const p = map.pos(id),
      b = end(id);
    const r = { x0: p.x - 4, x1: p.x + b.w + 4, y0: p.y - b.h / 2 - 4, y1: p.y + b.h / 2 + 4 };
    if (!clipLine(seg.a.x, seg.a.y, seg.b.x, seg.b.y, r.x0, r.y0, r.x1, r.y1)) continue;
    for (const [x, y] of [
      [r.x0, r.y0],
      [r.x1, r.y0],
      [r.x0, r.y1],
      [r.x1, r.y1],
    ]) {
      const d = (x - seg.a.x) * nx + (y - seg.a.y) * ny;
      lo = Math.min(lo, d);
      hi = Math.max(hi, d);
    }
  }
  if (!lo && !hi) return null;
  // Round the nearer side, a little clear of the cards: the curve's middle lies half way to
  // its control point, which stays within reach so that the bend is gentle.
  const clear = hi <= -lo ? hi + 8 : lo - 8;
  const o = Math.max(-BEND_REACH, Math.min(BEND_REACH, clear * 2));
  return { x: (seg.a.x + seg.b.x) / 2 + nx * o, y: (seg.a.y + seg.b.y) / 2 + ny * o };
}

/** The link that passes within `tol` of world point `p`: its index in the links, or -1. */
export function linkAt(map, end, p, tol) {
  const links = map.doc.links;
  for (let i = links.length - 1; i >= 0; i--) {
    const seg = linkSegment(map, end, links[i]);
    if (!seg) continue;
    if (distToSeg(p, seg) <= tol) return i;
    // A bent link is looked at closely only near its ends' box.
    const near =
      Math.min(seg.a.x, seg.b.x) - BEND_REACH <= p.x &&
      p.x <= Math.max(seg.a.x, seg.b.x) + BEND_REACH &&
      Math.min(seg.a.y, seg.b.y) - BEND_REACH <= p.y &&
      p.y <= Math.max(seg.a.y, seg.b.y) + BEND_REACH;
    const c = near && linkBend(map, end, links[i], seg);
    if (c && distToCurve(p, seg, c) <= tol) return i;
  }
  return -1;
}

/** Liang–Barsky: the part of a segment inside a rectangle, or null. */
export function clipLine(x0, y0, x1, y1, xmin, ymin, xmax, ymax) {
  const dx = x1 - x0,
    dy = y1 - y0;
  let t0 = 0,
    t1 = 1;
  const edges = [
    [-dx, x0 - xmin],
    [dx, xmax - x0],
    [-dy, y0 - ymin],
    [dy, ymax - y0],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return null;
      continue;
    }
    const t = q / p;
    if (p < 0) {
      if (t > t1) return null;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return null;
      if (t < t1) t1 = t;
    }
  }
  return [x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy];
}

/** Distance from `p` to the curve from a to b bent towards c, measured on 16 pieces. */
function distToCurve(p, { a, b }, c) {
  let best = Infinity;
  let prev = a;
  for (let i = 1; i <= 16; i++) {
    const t = i / 16,
      u = 1 - t;
    const q = { x: u * u * a.x + 2 * u * t * c.x + t * t * b.x, y: u * u * a.y + 2 * u * t * c.y + t * t * b.y };
    best = Math.min(best, distToSeg(p, { a: prev, b: q }));
    prev = q;
  }
  return best;
}

function distToSeg(p, { a, b }) {
  const dx = b.x - a.x,
    dy = b.y - a.y;
  const l2 = dx * dx + dy * dy || 1;
  const t = Math.min(1, Math.max(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Where the line from `c` towards `o` leaves the card of size `b` centred on `c`. */
function edgePoint(c, o, b) {
  const dx = o.x - c.x,
    dy = o.y - c.y;
  if (!dx && !dy) return c;
  const sx = (b.w / 2 + 3) / Math.abs(dx || 1e-9),
    sy = (b.h / 2 + 3) / Math.abs(dy || 1e-9);
  const k = Math.min(sx, sy, 1);
  return { x: c.x + dx * k, y: c.y + dy * k };
}
