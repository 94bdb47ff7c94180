// How links run on the map. A link leaves one card towards the other. Where the straight line
// would cross other cards, or the junctions where a topic's lines to its children begin (it
// would read as a chain through them), the link is routed round them: the shortest way past
// the corners of what stands in its neighbourhood, its bends rounded. A link with no way round
// within reach (or in a neighbourhood too crowded to search) is drawn straight under the
// cards, and arrowheads drawn over the cards show where it arrives.
//
// `map` gives the document (`doc`), where topics are drawn (`pos(id)`), the index of places
// (`query(x0, y0, x1, y1, most)`), card sizes (`size(id, precise)`) and the drag under way
// (`input.drag()`). Routes are found for the cards as they are drawn: measured where cards
// show their text (`precise`), guessed in the far views.

import { MAX_W, MAX_H } from './geometry.js';

// How far a route may stray from the box around its two cards (world units).
export const REACH = 240;
// Routes keep this far from the cards and junctions they pass (world units).
const CLEAR = 10;
// A straight link may pass this close to a card.
const GRAZE = 4;
// Routes keep clear of where a topic's lines to its children begin, close together: half way
// to the nearest child, and at least this far out from the card's edge; and of where its own
// line arrives, this far.
const JUNCTION = 24;
const ARRIVAL = 16;
// A neighbourhood with more cards than this is not searched: a link that would cross cards
// there goes under them.
const MOST_OBSTACLES = 80;
// The largest rounding of a bend.
const ROUND = 36;
// Links stop this far from the edge of their cards.
const GAP = 3;

/**
 * Where a link is drawn: {pts, r, under}. `pts` runs from the edge of one card to the edge of
 * the other; the corner at pts[i] is rounded over r[i]; `under` marks a link that crosses cards
 * because no way round was found.
 */
export class LinkRoutes {
  constructor(map) {
    this.map = map;
    // Per link object, for measured and for guessed cards: {at, key, route}, the route found
    // for the cards standing as `key` says, last confirmed in generation `at`.
    this.kept = [new WeakMap(), new WeakMap()];
    this.at = 0;
  }

  /** Call after anything that moves or resizes cards: routes are confirmed before use again. */
  forget() {
    this.at++;
  }

  /** The route of link `l` for cards measured (`precise`) or guessed; null when not drawn. */
  route(l, precise) {
    const map = this.map;
    if (map.input.drag()) return straight(map, l, precise);
    const kept = this.kept[precise ? 1 : 0];
    const had = l && typeof l === 'object' ? kept.get(l) : null;
    if (had && had.at === this.at) return had.route;
    const scene = sceneOf(map, l, precise);
    if (!scene) return null;
    // Searching is the costly part: a link whose neighbourhood did not change keeps its route.
    if (had && had.key === scene.key) had.at = this.at;
    else kept.set(l, { at: this.at, key: scene.key, route: findRoute(map, precise, scene) });
    return kept.get(l).route;
  }
}

/** Ends of a drawable link: the two cards as rectangles; null when the link is not drawn. */
function ends(map, l, precise) {
  if (!l || typeof l !== 'object') return null;
  const doc = map.doc;
  if (!doc.node(l.a) || !doc.node(l.b) || doc.hidden.has(l.a) || doc.hidden.has(l.b) || l.a === l.b) return null;
  return { A: cardRect(map, l.a, precise), B: cardRect(map, l.b, precise) };
}

function cardRect(map, id, precise) {
  const p = map.pos(id),
    b = map.size(id, precise);
  return { x0: p.x, y0: p.y - b.h / 2, x1: p.x + b.w, y1: p.y + b.h / 2 };
}

/** The straight line between the centres of a link's cards, cut at their edges; or null. */
export function linkSegment(map, l, precise) {
  const e = ends(map, l, precise);
  if (!e) return null;
  const ca = centre(e.A),
    cb = centre(e.B);
  return { a: edgePoint(ca, cb, e.A), b: edgePoint(cb, ca, e.B) };
}

function straight(map, l, precise) {
  const seg = linkSegment(map, l, precise);
  return seg && { pts: [seg.a, seg.b], r: [0, 0], under: false };
}

/**
 * What a link's route depends on: its cards `A` and `B`, the neighbourhood searched (`region`)
 * and what stands in it (`stops`), with a text that is equal for equal scenes; null when the
 * link is not drawn. A neighbourhood too crowded to search gives no text, and the link's ends
 * as `crowd`.
 */
function sceneOf(map, l, precise) {
  const e = ends(map, l, precise);
  if (!e) return null;
  const { A, B } = e;
  const region = {
    x0: Math.min(A.x0, B.x0) - REACH,
    y0: Math.min(A.y0, B.y0) - REACH,
    x1: Math.max(A.x1, B.x1) + REACH,
    y1: Math.max(A.y1, B.y1) + REACH,
  };
  const doc = map.doc;
  const near = map.query(region.x0, region.y0, region.x1, region.y1, 4 * MOST_OBSTACLES);
  const crowd = { A, B, crowd: [l.a, l.b], key: null };
  if (near.length > 4 * MOST_OBSTACLES) return crowd;
  const ids = near.filter((id) => {
    if (id === l.a || id === l.b || doc.hidden.has(id)) return false;
    const p = map.pos(id);
    return p.x <= region.x1 && p.x + MAX_W >= region.x0 && p.y - MAX_H / 2 <= region.y1 && p.y + MAX_H / 2 >= region.y0;
  });
  if (ids.length > MOST_OBSTACLES) return crowd;
  const stops = obstacles(map, ids, precise);
  const key = [A, B, ...stops].map((r) => `${r.x0} ${r.y0} ${r.x1} ${r.y1}`).join(',');
  return { A, B, region, stops, key };
}

function findRoute(map, precise, { A, B, region, stops, crowd }) {
  const ca = centre(A),
    cb = centre(B);
  const seg = { a: edgePoint(ca, cb, A), b: edgePoint(cb, ca, B) };
  const direct = (under) => ({ pts: [seg.a, seg.b], r: [0, 0], under });
  if (crowd) return direct(crosses(map, precise, seg, crowd));
  const grazed = stops.map((o) => grow(o, GRAZE - CLEAR));
  if (!blocked(seg.a, seg.b, grazed)) return direct(false);
  const path = shortest(ca, cb, stops, region);
  const pts = path && trim(path, grow(A, GAP), grow(B, GAP));
  if (!pts) return direct(true);
  // Bends are rounded as far as keeps them off the cards and junctions themselves.
  const drawn = stops.map((o) => grow(o, 1 - CLEAR));
  return { pts, r: rounding(pts, drawn), under: false };
}

/** Whether the segment `seg` runs through any card but `ends`, looked for piece by piece. */
function crosses(map, precise, { a, b }, ends) {
  const doc = map.doc;
  const pieces = Math.ceil(dist(a, b) / 400) || 1;
  for (let i = 0; i < pieces; i++) {
    const p = { x: a.x + ((b.x - a.x) * i) / pieces, y: a.y + ((b.y - a.y) * i) / pieces };
    const q = { x: a.x + ((b.x - a.x) * (i + 1)) / pieces, y: a.y + ((b.y - a.y) * (i + 1)) / pieces };
    const ids = map.query(Math.min(p.x, q.x), Math.min(p.y, q.y), Math.max(p.x, q.x), Math.max(p.y, q.y));
    const rects = [];
    for (const id of ids) {
      if (doc.hidden.has(id) || ends.includes(id)) continue;
      const o = map.pos(id);
      // Cards that could not reach the piece are passed over before they are measured.
      if (o.x > Math.max(p.x, q.x) || o.x + MAX_W < Math.min(p.x, q.x)) continue;
      if (o.y - MAX_H / 2 > Math.max(p.y, q.y) || o.y + MAX_H / 2 < Math.min(p.y, q.y)) continue;
      rects.push(cardRect(map, id, precise));
    }
    if (blocked(p, q, rects)) return true;
  }
  return false;
}

/**
 * What a route keeps clear of: the cards `ids`, each grown by CLEAR and reaching out over the
 * junction of its lines to its children and over the end of the line from its parent.
 */
function obstacles(map, ids, precise) {
  const doc = map.doc;
  const out = [];
  const mid = (id, r) => (r ? (r.x0 + r.x1) / 2 : map.pos(id).x + map.size(id, precise).w / 2);
  for (const id of ids) {
    const r = cardRect(map, id, precise);
    const o = grow(r, CLEAR);
    // Lines leave from the side their other end is on (as paint.js draws them).
    const c = mid(id, r);
    const p = doc.parentOf(id);
    if (p) {
      if (mid(p) > c) o.x1 += ARRIVAL;
      else o.x0 -= ARRIVAL;
    }
    if (!doc.node(id).fold)
      for (const k of doc.kids(id)) {
        const kx = map.pos(k).x,
          kw = map.size(k, precise).w;
        if (kx + kw / 2 < c) o.x0 = Math.min(o.x0, r.x0 - CLEAR - Math.max(JUNCTION, (r.x0 - kx - kw) / 2));
        else o.x1 = Math.max(o.x1, r.x1 + CLEAR + Math.max(JUNCTION, (kx - r.x1) / 2));
      }
    out.push(o);
  }
  return out;
}

/**
 * The shortest way from `from` to `to` that enters none of `stops`, over their corners (A* on
 * the graph of corners that see each other); null when there is none inside `region`.
 */
function shortest(from, to, stops, region) {
  const nodes = [from, to];
  const e = 0.01;
  for (const o of stops) {
    for (const p of [
      { x: o.x0 - e, y: o.y0 - e },
      { x: o.x1 + e, y: o.y0 - e },
      { x: o.x0 - e, y: o.y1 + e },
      { x: o.x1 + e, y: o.y1 + e },
    ]) {
      if (p.x < region.x0 || p.x > region.x1 || p.y < region.y0 || p.y > region.y1) continue;
      if (!stops.some((q) => inside(p, q))) nodes.push(p);
    }
  }
  if (stops.some((q) => inside(from, q) || inside(to, q))) return null;
  const n = nodes.length;
  const g = new Float64Array(n).fill(Infinity);
  const f = new Float64Array(n).fill(Infinity);
  const prev = new Int32Array(n).fill(-1);
  const done = new Uint8Array(n);
  g[0] = 0;
  f[0] = dist(from, to);
  for (;;) {
    let u = -1;
    for (let i = 0; i < n; i++) if (!done[i] && f[i] < Infinity && (u < 0 || f[i] < f[u])) u = i;
    if (u < 0) return null;
    if (u === 1) break;
    done[u] = 1;
    for (let v = 0; v < n; v++) {
      if (done[v]) continue;
      const d = g[u] + dist(nodes[u], nodes[v]);
      if (d >= g[v] || blocked(nodes[u], nodes[v], stops)) continue;
      g[v] = d;
      f[v] = d + dist(nodes[v], to);
      prev[v] = u;
    }
  }
  const path = [];
  for (let i = 1; i >= 0; i = prev[i]) path.unshift(nodes[i]);
  return path;
}

/** The path cut where it leaves card `A` and where it enters card `B`; null if it cannot be. */
function trim(path, A, B) {
  let i = 0;
  while (i + 1 < path.length && inside(path[i + 1], A)) i++;
  let j = path.length - 1;
  while (j - 1 > i && inside(path[j - 1], B)) j--;
  if (i + 1 >= path.length || j <= i) return null;
  const out = path.slice(i, j + 1);
  const first = clipLine(out[0].x, out[0].y, out[1].x, out[1].y, A.x0, A.y0, A.x1, A.y1);
  const k = out.length - 1;
  const last = clipLine(out[k].x, out[k].y, out[k - 1].x, out[k - 1].y, B.x0, B.y0, B.x1, B.y1);
  if (!first || !last) return null;
  out[0] = { x: first[2], y: first[3] };
  out[k] = { x: last[2], y: last[3] };
  return out;
}

/** How far each bend of `pts` is rounded: as much as keeps the curve out of `stops`. */
function rounding(pts, stops) {
  const r = pts.map(() => 0);
  for (let i = 1; i < pts.length - 1; i++) {
    const inLen = dist(pts[i - 1], pts[i]),
      outLen = dist(pts[i], pts[i + 1]);
    // Each neighbouring bend takes at most half of a segment they share.
    let t = Math.min(ROUND, i > 1 ? inLen / 2 : inLen, i < pts.length - 2 ? outLen / 2 : outLen);
    for (let tries = 0; tries < 4 && t > 1; tries++, t /= 2) {
      const piece = corner(pts[i - 1], pts[i], pts[i + 1], t);
      if (!curveBlocked(piece, stops)) {
        r[i] = t;
        break;
      }
    }
  }
  return r;
}

/** The rounded corner at `p` between the way in from `a` and out to `b`: {s, c, e}. */
function corner(a, p, b, t) {
  const li = dist(a, p) || 1,
    lo = dist(p, b) || 1;
  return {
    s: { x: p.x + ((a.x - p.x) * t) / li, y: p.y + ((a.y - p.y) * t) / li },
    c: p,
    e: { x: p.x + ((b.x - p.x) * t) / lo, y: p.y + ((b.y - p.y) * t) / lo },
  };
}

function curveBlocked({ s, c, e }, stops) {
  let prev = s;
  for (let i = 1; i <= 8; i++) {
    const q = quad(s, c, e, i / 8);
    if (blocked(prev, q, stops)) return true;
    prev = q;
  }
  return false;
}

function quad(s, c, e, t) {
  const u = 1 - t;
  return { x: u * u * s.x + 2 * u * t * c.x + t * t * e.x, y: u * u * s.y + 2 * u * t * c.y + t * t * e.y };
}

/**
 * A route as drawing steps: the start and a list of ['L', x, y] (a line) and ['Q', cx, cy,
 * x, y] (a curve round a bend).
 */
export function routePieces({ pts, r }) {
  const out = [];
  for (let i = 1; i < pts.length - 1; i++) {
    if (!r[i]) {
      out.push(['L', pts[i].x, pts[i].y]);
      continue;
    }
    const { s, c, e } = corner(pts[i - 1], pts[i], pts[i + 1], r[i]);
    out.push(['L', s.x, s.y], ['Q', c.x, c.y, e.x, e.y]);
  }
  const end = pts[pts.length - 1];
  out.push(['L', end.x, end.y]);
  return { start: pts[0], pieces: out };
}

/** Points along a route, close enough together that straight lines between them follow it. */
export function routePoints(route) {
  const { start, pieces } = routePieces(route);
  const out = [start];
  let at = start;
  for (const p of pieces) {
    if (p[0] === 'L') at = { x: p[1], y: p[2] };
    else {
      const c = { x: p[1], y: p[2] },
        e = { x: p[3], y: p[4] };
      for (let i = 1; i < 12; i++) out.push(quad(at, c, e, i / 12));
      at = e;
    }
    out.push(at);
  }
  return out;
}

/** The link that passes within `tol` of world point `p`: its index in the links, or -1. */
export function linkAt(map, routes, precise, p, tol) {
  const links = map.doc.links;
  for (let i = links.length - 1; i >= 0; i--) {
    const seg = linkSegment(map, links[i], false);
    if (!seg) continue;
    // A route strays at most REACH from its ends' box (measured or guessed alike, near enough).
    const m = REACH + tol;
    if (p.x < Math.min(seg.a.x, seg.b.x) - m || p.x > Math.max(seg.a.x, seg.b.x) + m) continue;
    if (p.y < Math.min(seg.a.y, seg.b.y) - m || p.y > Math.max(seg.a.y, seg.b.y) + m) continue;
    const pts = routePoints(routes.route(links[i], precise));
    for (let k = 1; k < pts.length; k++) if (distToSeg(p, pts[k - 1], pts[k]) <= tol) return i;
  }
  return -1;
}

/** True when the segment from `p` to `q` runs through the inside of any of `rects`. */
function blocked(p, q, rects) {
  const x0 = Math.min(p.x, q.x),
    x1 = Math.max(p.x, q.x),
    y0 = Math.min(p.y, q.y),
    y1 = Math.max(p.y, q.y);
  for (const o of rects) {
    if (x1 <= o.x0 || x0 >= o.x1 || y1 <= o.y0 || y0 >= o.y1) continue;
    const c = clipLine(p.x, p.y, q.x, q.y, o.x0, o.y0, o.x1, o.y1);
    if (c && Math.abs(c[2] - c[0]) + Math.abs(c[3] - c[1]) > 1e-6) return true;
  }
  return false;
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

function distToSeg(p, a, b) {
  const dx = b.x - a.x,
    dy = b.y - a.y;
  const l2 = dx * dx + dy * dy || 1;
  const t = Math.min(1, Math.max(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

function dist(a, b) {
  return Math.hypot(b.x - a.x, b.y - a.y);
}
function centre(r) {
  return { x: (r.x0 + r.x1) / 2, y: (r.y0 + r.y1) / 2 };
}
function grow(r, d) {
  return { x0: r.x0 - d, y0: r.y0 - d, x1: r.x1 + d, y1: r.y1 + d };
}
function inside(p, r) {
  return p.x > r.x0 && p.x < r.x1 && p.y > r.y0 && p.y < r.y1;
}

/** Where the line from the centre `c` of card rectangle `r` towards `o` leaves it, GAP outside. */
function edgePoint(c, o, r) {
  const dx = o.x - c.x,
    dy = o.y - c.y;
  if (!dx && !dy) return c;
  const sx = ((r.x1 - r.x0) / 2 + GAP) / Math.abs(dx || 1e-9),
    sy = ((r.y1 - r.y0) / 2 + GAP) / Math.abs(dy || 1e-9);
  const k = Math.min(sx, sy, 1);
  return { x: c.x + dx * k, y: c.y + dy * k };
}
