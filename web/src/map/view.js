// The map: a canvas that draws the topics of the open world and turns pointer, wheel and
// keyboard input into view changes and edits. Only what lies in view is drawn: topics are
// kept in a grid of cells by position, and a frame visits only the cells it can see. Far out,
// cards become plain boxes and then dots, drawn in one path each.

import { composing } from '../ime.js';
import * as G from './geometry.js';

const CELL = 400;
const MIN_SCALE = 0.02;
const MAX_SCALE = 3;
const LOD_TEXT = 0.6;
const LOD_BOX = 0.12;
// How far a link may bend out of its straight line to pass beside cards (world units).
const BEND_REACH = 220;
// The smallest scale at which a card's title reads comfortably: a first view goes no smaller.
const READABLE = 0.8;
const CROWD = 1500;
// Pictures of the map (see "pictures" below): at most this many device pixels a side, drawn
// at once up to this many topics, and otherwise drawn this many topics per step of a job.
const LAYER_MAX = 3072;
const LAYER_AT_ONCE = 2500;
const LAYER_SLICE = 1000;
// A zoom rests when the scale has not changed for this long.
const SETTLE_MS = 160;
// On a world of at least AHEAD_MIN shown topics, cards that rest for AHEAD_MS have the
// pictures for a zoom drawn ahead: the far one at scale FAR_AHEAD, the near one at theirs,
// reaching as far as a zoom out by NEAR_DOWNSCALE shows, and placed during a zoom in by up
// to NEAR_UPSCALE. Smaller worlds are drawn live fast enough.
const AHEAD_MIN = 1000;
const AHEAD_MS = 300;
const FAR_AHEAD = LOD_TEXT * 0.95;
const NEAR_DOWNSCALE = 2;
const NEAR_UPSCALE = 1.5;

export class MapView {
  /**
   * `hooks`: selected(primary, ids), editTitle(id) when a card asks to be edited,
   * drop(ids, dx, dy, target) after a drag, link(a, b) for a drawn link,
   * linkSelected(index, screenPoint|null), dblEmpty(worldPoint), viewChanged(). Without
   * `drop` the map only shows: cards are selected but not dragged (a drag pans).
   */
  constructor(host, hooks) {
    this.host = host;
    this.hooks = hooks;
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'map-canvas';
    host.append(this.canvas);
    this.ctx = this.canvas.getContext('2d', { alpha: false });
    this.doc = null;
    this.s = 1;
    this.tx = 0;
    this.ty = 0;
    this.boxes = new Map();
    this.grid = new Map();
    this.selection = new Set();
    this.primary = null;
    this.selectedLink = -1;
    this.gesture = null;
    this.linkFrom = null;
    this.hoverTarget = null;
    this.pointer = null;
    this.frame = 0;
    this.editingId = null;
    this.colors = readColors();
    this.frames = 0;
    this.w = 1;
    this.h = 1;
    this.inView = new Set();
    this.preciseLod = false;
    this.layer = null;
    this.near = null;
    this.spare = null;
    this.layerJob = null;
    this.zoomedAt = 0;
    this.zoomSteps = 0;
    this.scheme = matchMedia('(prefers-color-scheme: dark)');
    this.schemeChanged = () => {
      this.colors = readColors();
      this.invalidate();
      this.draw();
    };
    this.scheme.addEventListener('change', this.schemeChanged);
    this.sizes = new ResizeObserver(() => this.resize());
    this.sizes.observe(host);
    this.bind();
    this.resize();
  }

  /** Lets go of the page: for a map shown for a while (the map of the open world lives on). */
  dispose() {
    this.scheme.removeEventListener('change', this.schemeChanged);
    this.sizes.disconnect();
    cancelAnimationFrame(this.frame);
    clearTimeout(this.sharpen);
    clearTimeout(this.ahead);
    this.cancelLayerJob();
    this.canvas.remove();
  }

  setDoc(doc, view) {
    this.doc = doc;
    this.boxes.clear();
    this.selection.clear();
    this.primary = null;
    this.selectedLink = -1;
    this.layer = this.near = null;
    this.reindex();
    this.announcePaint = true;
    if (view && Number.isFinite(view.s)) Object.assign(this, { s: view.s, tx: view.tx, ty: view.ty });
    else this.firstView();
    this.draw();
  }

  /**
   * The view of a world opened for the first time: all of it when its titles stay readable
   * that way, else the root and its children at a readable scale.
   */
  firstView() {
    const shown = (ids) => ids.filter((id) => this.doc.node(id) && !this.doc.hidden.has(id));
    // Fitting a large world would only show grey bars; measuring it all is not worth it.
    const all = this.doc.topicCount < 400 ? this.framing(shown(Object.keys(this.doc.nodes))) : null;
    // The root is always there (and never folded away), so there is always a frame.
    Object.assign(
      this,
      all && all.s >= READABLE ? all : this.framing(shown(['root', ...this.doc.kids('root')]), READABLE),
    );
  }

  /** Rebuilds the cell grid; call after any change of positions or of the tree. */
  reindex() {
    this.invalidate();
    this.bounds = null;
    const grid = new Map();
    const nodes = this.doc.nodes;
    let shown = 0;
    for (const id in nodes) {
      if (this.doc.hidden.has(id)) continue;
      shown++;
      const n = nodes[id];
      const key = cellKey(Math.floor(num(n.x) / CELL), Math.floor(num(n.y) / CELL));
      let list = grid.get(key);
      if (!list) grid.set(key, (list = []));
      list.push(id);
    }
    this.grid = grid;
    this.shownCount = shown;
    // A link being drawn from a topic that went away (deleted, undone, folded) ends.
    if (this.linkFrom && (!this.doc.node(this.linkFrom) || this.doc.hidden.has(this.linkFrom))) this.linkFrom = null;
    for (const id of this.selection) if (!this.doc.node(id) || this.doc.hidden.has(id)) this.selection.delete(id);
    if (this.primary && !this.selection.has(this.primary)) this.primary = [...this.selection].pop() || null;
  }

  // ---- camera ----

  // The host's size, read once per resize: reading layout in every frame would force it.
  get width() {
    return this.w;
  }
  get height() {
    return this.h;
  }
  toWorld(sx, sy) {
    return { x: (sx - this.tx) / this.s, y: (sy - this.ty) / this.s };
  }
  toScreen(x, y) {
    return { x: x * this.s + this.tx, y: y * this.s + this.ty };
  }
  view() {
    return { s: this.s, tx: this.tx, ty: this.ty };
  }

  zoomAt(sx, sy, factor) {
    const s = clamp(this.s * factor, MIN_SCALE, MAX_SCALE);
    const w = this.toWorld(sx, sy);
    this.s = s;
    this.zoomed();
    this.tx = sx - w.x * s;
    this.ty = sy - w.y * s;
    this.changed();
  }
  panBy(dx, dy) {
    this.tx += dx;
    this.ty += dy;
    this.changed();
  }
  changed() {
    this.draw();
    this.hooks.viewChanged?.();
  }

  /** Fits every shown topic into the window. */
  fit(animate = true) {
    const view = this.framing(Object.keys(this.doc.nodes).filter((id) => !this.doc.hidden.has(id)));
    if (view) this.moveTo(view, animate);
  }

  /** The view {s, tx, ty} that centres topics `ids` and fits them, at a scale of at least `least`. */
  framing(ids, least = MIN_SCALE) {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const id of ids) {
      const n = this.doc.nodes[id];
      const b = this.boxes.get(id) || G.estimate(n);
      x0 = Math.min(x0, num(n.x));
      x1 = Math.max(x1, num(n.x) + b.w);
      y0 = Math.min(y0, num(n.y) - b.h / 2);
      y1 = Math.max(y1, num(n.y) + b.h / 2);
    }
    if (!Number.isFinite(x0)) return null;
    const pad = 40;
    const s = clamp(
      Math.min((this.width - 2 * pad) / (x1 - x0 || 1), (this.height - 2 * pad) / (y1 - y0 || 1)),
      least,
      1.2,
    );
    return { s, tx: this.width / 2 - ((x0 + x1) / 2) * s, ty: this.height / 2 - ((y0 + y1) / 2) * s };
  }

  /** Brings a topic to the middle of the window. */
  centerOn(id, animate = true) {
    const n = this.doc.node(id);
    if (!n) return;
    const b = this.box(id);
    const s = Math.max(this.s, 0.8);
    this.moveTo({ s, tx: this.width / 2 - (num(n.x) + b.w / 2) * s, ty: this.height / 2 - num(n.y) * s }, animate);
  }

  /** Scrolls just enough that a topic is in view. */
  reveal(id) {
    const n = this.doc.node(id);
    if (!n) return;
    const b = this.box(id);
    const p = this.toScreen(num(n.x), num(n.y));
    const m = 40;
    let dx = 0,
      dy = 0;
    if (p.x < m) dx = m - p.x;
    else if (p.x + b.w * this.s > this.width - m) dx = this.width - m - (p.x + b.w * this.s);
    if (p.y - (b.h / 2) * this.s < m) dy = m - (p.y - (b.h / 2) * this.s);
    else if (p.y + (b.h / 2) * this.s > this.height - m) dy = this.height - m - (p.y + (b.h / 2) * this.s);
    if (dx || dy) this.moveTo({ s: this.s, tx: this.tx + dx, ty: this.ty + dy }, true);
  }

  moveTo(target, animate) {
    cancelAnimationFrame(this.anim);
    this.moving = false;
    if (!animate || matchMedia('(prefers-reduced-motion: reduce)').matches) {
      Object.assign(this, target);
      return this.changed();
    }
    const from = this.view();
    const t0 = performance.now();
    this.moving = true;
    const step = (t) => {
      const k = Math.min(1, (t - t0) / 220);
      const e = 1 - Math.pow(1 - k, 3);
      // Interpolate the scale on a log curve so that zooming feels even.
      this.s = Math.exp(Math.log(from.s) + (Math.log(target.s) - Math.log(from.s)) * e);
      if (target.s !== from.s) this.zoomed();
      this.tx = from.tx + (target.tx - from.tx) * e;
      this.ty = from.ty + (target.ty - from.ty) * e;
      this.changed();
      if (k < 1) this.anim = requestAnimationFrame(step);
      else this.moving = false;
    };
    this.anim = requestAnimationFrame(step);
  }

  resize() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    this.w = w;
    this.h = h;
    this.ctx.__font = null;
    this.invalidate();
    this.canvas.width = Math.round(w * dpr);
    this.canvas.height = Math.round(h * dpr);
    this.canvas.style.width = `${w}px`;
    this.canvas.style.height = `${h}px`;
    this.dpr = dpr;
    this.draw(true);
  }

  // ---- geometry ----

  foldedCount(id) {
    const n = this.doc.node(id);
    return n && n.fold ? this.doc.subtree(id).length - 1 : 0;
  }

  /** The measured card of a topic (measured now if needed). */
  box(id) {
    const n = this.doc.node(id);
    const cached = this.boxes.get(id);
    if (cached && cached.src === n && (!n.fold || cached.folded === this.foldedCount(id))) return cached;
    const b = G.measure(this.ctx, n, n.fold ? this.foldedCount(id) : 0);
    this.boxes.set(id, b);
    return b;
  }

  /** A card's size for drawing at scale `s`: measured when text is shown, else guessed. */
  size(id, precise) {
    if (precise) return this.box(id);
    const n = this.doc.nodes[id];
    const c = this.boxes.get(id);
    return c && c.src === n ? c : G.estimate(n);
  }

  /** Size of a line's end in the frame being drawn: measured only for cards in view. */
  endSize(id) {
    return this.size(id, this.preciseLod && this.inView.has(id));
  }

  /** Ids in cells that overlap the world rectangle. */
  query(x0, y0, x1, y1) {
    const cx0 = Math.floor((x0 - G.MAX_W) / CELL),
      cx1 = Math.floor(x1 / CELL);
    const cy0 = Math.floor((y0 - G.MAX_H) / CELL),
      cy1 = Math.floor((y1 + G.MAX_H) / CELL);
    const out = [];
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > this.grid.size) {
      for (const [key, ids] of this.grid) {
        const [cx, cy] = splitKey(key);
        if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1) for (const id of ids) out.push(id);
      }
      return out;
    }
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) {
        const ids = this.grid.get(cellKey(cx, cy));
        if (ids) for (const id of ids) out.push(id);
      }
    }
    return out;
  }

  /** The topic under a screen point, or null. */
  pick(sx, sy, skip) {
    const p = this.toWorld(sx, sy);
    const ids = this.query(p.x - 1, p.y - 1, p.x + 1, p.y + 1);
    const precise = this.s >= LOD_TEXT;
    for (let i = ids.length - 1; i >= 0; i--) {
      const id = ids[i];
      if (skip && skip.has(id)) continue;
      const n = this.doc.nodes[id];
      const b = this.size(id, precise);
      if (p.x >= num(n.x) && p.x <= num(n.x) + b.w && Math.abs(p.y - num(n.y)) <= b.h / 2) return id;
    }
    return null;
  }

  /** The link under a screen point: its index in `links`, or -1. */
  pickLink(sx, sy) {
    const p = this.toWorld(sx, sy);
    const tol = 6 / this.s;
    const links = this.doc.links;
    for (let i = links.length - 1; i >= 0; i--) {
      const seg = this.linkSegment(links[i]);
      if (!seg) continue;
      if (distToSeg(p, seg) <= tol) return i;
      // A bent link is looked at closely only near its ends' box.
      const near =
        Math.min(seg.a.x, seg.b.x) - BEND_REACH <= p.x &&
        p.x <= Math.max(seg.a.x, seg.b.x) + BEND_REACH &&
        Math.min(seg.a.y, seg.b.y) - BEND_REACH <= p.y &&
        p.y <= Math.max(seg.a.y, seg.b.y) + BEND_REACH;
      const c = near && this.linkBend(links[i], seg);
      if (c && distToCurve(p, seg, c) <= tol) return i;
    }
    return -1;
  }

  /**
   * Where a link bends to pass beside the cards that its straight line would run through (it
   * would read as a chain through them): the control point of a gentle curve, or null.
   */
  linkBend(l, seg) {
    const dx = seg.b.x - seg.a.x,
      dy = seg.b.y - seg.a.y;
    const len = Math.hypot(dx, dy);
    if (len < 1) return null;
    const nx = -dy / len,
      ny = dx / len;
    let lo = 0,
      hi = 0;
    const ids = this.query(
      Math.min(seg.a.x, seg.b.x),
      Math.min(seg.a.y, seg.b.y),
      Math.max(seg.a.x, seg.b.x),
      Math.max(seg.a.y, seg.b.y),
    );
    for (const id of ids) {
      if (id === l.a || id === l.b || this.doc.hidden.has(id)) continue;
      const p = this.pos(id),
        b = this.endSize(id);
      const r = { x0: p.x - 4, x1: p.x + b.w + 4, y0: p.y - b.h / 2 - 4, y1: p.y + b.h / 2 + 4 };
      if (!crosses(seg, r)) continue;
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

  /** Where a link is drawn: from the edge of one card towards the other. */
  linkSegment(l) {
    if (!l || typeof l !== 'object') return null;
    const a = this.doc.node(l.a),
      b = this.doc.node(l.b);
    if (!a || !b || this.doc.hidden.has(l.a) || this.doc.hidden.has(l.b) || l.a === l.b) return null;
    const pa = this.pos(l.a),
      pb = this.pos(l.b);
    const ba = this.endSize(l.a),
      bb = this.endSize(l.b);
    const ca = { x: pa.x + ba.w / 2, y: pa.y },
      cb = { x: pb.x + bb.w / 2, y: pb.y };
    return { a: edgePoint(ca, cb, ba), b: edgePoint(cb, ca, bb) };
  }

  /** A topic's drawn position, following a drag in progress. */
  pos(id) {
    const n = this.doc.nodes[id];
    const g = this.gesture;
    if (g && g.kind === 'drag' && g.moved && g.set.has(id)) return { x: num(n.x) + g.dx, y: num(n.y) + g.dy };
    return { x: num(n.x), y: num(n.y) };
  }

  // ---- drawing ----

  draw(now = false) {
    if (now) {
      cancelAnimationFrame(this.frame);
      this.frame = 0;
      return this.paint();
    }
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.paint();
    });
  }

  paint() {
    if (!this.doc) return;
    this.frames++;
    if (this.announcePaint) {
      // Marks the first frame of a newly opened world (read by the speed benchmark).
      this.announcePaint = false;
      requestAnimationFrame(() => performance.mark('vantorel:world-painted'));
    }
    const { ctx, s, dpr, colors: C } = this;
    const W = this.width,
      H = this.height;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = C.bg;
    ctx.fillRect(0, 0, W, H);
    const g = this.gesture;
    const dragging = g && g.kind === 'drag' && g.moved;
    const lod = dragging ? (s >= LOD_TEXT ? 2 : s >= LOD_BOX ? 1 : 0) : this.detail();
    if (lod < 2 && !dragging) this.paintLayer(lod);
    else if (dragging || !this.zooming() || !this.placeNear()) {
      ctx.setTransform(dpr * s, 0, 0, dpr * s, dpr * this.tx, dpr * this.ty);
      const v = this.toWorld(0, 0),
        v1 = this.toWorld(W, H);
      this.lastShown = this.drawScene(lod, { x0: v.x, y0: v.y, x1: v1.x, y1: v1.y }, dragging ? g.set : null);
      if (!dragging) this.aheadLater();
    }
    ctx.setTransform(dpr * s, 0, 0, dpr * s, dpr * this.tx, dpr * this.ty);
    if (lod < 2) this.paintRings();
    if (this.hoverTarget) {
      const n = this.doc.node(this.hoverTarget);
      if (n) {
        const b = this.size(this.hoverTarget, lod === 2);
        ctx.lineWidth = 3 / s;
        ctx.strokeStyle = C.accent;
        ctx.setLineDash([6 / s, 4 / s]);
        ctx.strokeRect(num(n.x) - 4 / s, num(n.y) - b.h / 2 - 4 / s, b.w + 8 / s, b.h + 8 / s);
        ctx.setLineDash([]);
      }
    }
    if (g && g.kind === 'band') {
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.fillStyle = C.band;
      ctx.strokeStyle = C.accent;
      ctx.lineWidth = 1;
      const x = Math.min(g.x0, g.x1),
        y = Math.min(g.y0, g.y1);
      ctx.fillRect(x, y, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
      ctx.strokeRect(x + 0.5, y + 0.5, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
    }
    if (this.linkFrom && this.pointer && this.doc.node(this.linkFrom)) {
      const p = this.pos(this.linkFrom);
      const b = this.size(this.linkFrom, lod === 2);
      const to = this.toWorld(this.pointer.x, this.pointer.y);
      ctx.beginPath();
      ctx.moveTo(p.x + b.w / 2, p.y);
      ctx.lineTo(to.x, to.y);
      ctx.strokeStyle = C.accent;
      ctx.lineWidth = 2 / s;
      ctx.setLineDash([6 / s, 4 / s]);
      ctx.stroke();
      ctx.setLineDash([]);
    }
  }

  /**
   * Draws topics, lines and links that meet the world rectangle `r` at the current scale onto
   * the current context (whose transform is set). Returns the number of topics drawn.
   */
  drawScene(lod, r, extra) {
    const shown = this.sceneIds(lod, r, extra);
    const inView = new Set(shown);
    this.inView = inView;
    this.preciseLod = lod === 2;
    this.viewRect = r;
    this.paintLines(shown, inView, lod);
    this.paintLinks(lod);
    if (lod === 2) this.paintCards(shown);
    else this.paintBoxes(shown, lod);
    return shown.length;
  }

  /** The topics whose cards meet `r`, with `extra` (topics being dragged). */
  sceneIds(lod, r, extra) {
    const ids = this.query(r.x0, r.y0, r.x1, r.y1);
    if (extra) for (const id of extra) if (!this.doc.hidden.has(id)) ids.push(id);
    const shown = [];
    const seen = new Set();
    for (const id of ids) {
      if (seen.has(id)) continue;
      seen.add(id);
      const p = this.pos(id);
      // No card is larger than MAX_W x MAX_H: those that would miss `r` even so are left out
      // before their size is asked for, as measuring a card for the first time is costly.
      if (p.x > r.x1 || p.x + G.MAX_W < r.x0 || p.y - G.MAX_H / 2 > r.y1 || p.y + G.MAX_H / 2 < r.y0) continue;
      const b = this.size(id, lod === 2);
      if (p.x > r.x1 || p.x + b.w < r.x0 || p.y - b.h / 2 > r.y1 || p.y + b.h / 2 < r.y0) continue;
      shown.push(id);
    }
    return shown;
  }

  /** Lines from parent to child: both ends are needed, so also lines to cards out of view. */
  paintLines(shown, inView, lod) {
    const { ctx, s, colors: C } = this;
    ctx.beginPath();
    for (const id of shown) {
      const p = this.doc.parentOf(id);
      if (p) this.edgePath(p, id, lod);
      for (const c of this.doc.kids(id)) if (!inView.has(c) && !this.doc.hidden.has(c)) this.edgePath(id, c, lod);
    }
    ctx.strokeStyle = C.line;
    // One device pixel: the rasteriser's fast path for thin lines.
    ctx.lineWidth = 1 / (s * this.dpr);
    ctx.stroke();
  }

  /**
   * Forgets the pictures; call after anything that changes the drawing. On a large world the
   * old far picture stays on screen until its successor is ready.
   */
  invalidate() {
    if (this.layer) this.layer.stale = true;
    if (this.near) this.near.stale = true;
    this.cancelLayerJob();
    clearTimeout(this.sharpen);
  }

  // ---- pictures ----
  //
  // Two pictures keep zooming smooth on a large world: the far picture (`layer`), which covers
  // the whole world or the window with a margin, in boxes or dots; and the near picture
  // (`near`), the cards of the window and of what a zoom out to the far views would show. Far
  // out, every frame places the far picture. During a zoom, frames only place a picture,
  // scaled, even one that no longer fills the window or belongs to another level of detail;
  // the sharp drawing follows when the zoom rests. While cards rest on screen, both pictures
  // are drawn ahead, a slice per task. A small picture is drawn at once when needed; a large
  // one by a layer job, while the old one stays on screen.

  /** Far out: places the far picture, and has it drawn again where it is not sharp. */
  paintLayer(lod) {
    const s = this.s;
    const { v, v1 } = this.viewAt(s);
    let L = this.layer;
    const ratio = L ? s / L.s : 1;
    const sharp = L && !L.stale && L.lod === lod && Math.abs(ratio - 1) <= 0.001 && (L.whole || covering(L.r, v, v1));
    if (!sharp && this.zooming()) {
      // A picture for a scale that the zoom will have left would only cost frames.
      this.cancelLayerJob();
      this.sharpenLater(() => this.refreshLayer(false) && this.draw());
      if (!L || ratio < 1 / 3 || ratio > 3) L = this.refreshLayer(true) || L;
    } else if (!sharp) L = this.refreshLayer(false) || L;
    this.preciseLod = false;
    if (L) this.place(L);
  }

  /** During a zoom among cards: places the near picture if it serves; false if it does not. */
  placeNear() {
    const N = this.near;
    const { v, v1 } = this.viewAt(this.s);
    // A single step (a key, a notch of the wheel) is drawn sharp at once; a title being
    // edited is drawn by its editor, not by the picture.
    if (this.zoomSteps < 2 || this.editingId) return false;
    if (!N || N.stale || this.s / N.s > NEAR_UPSCALE || !covering(N.r, v, v1)) return false;
    this.place(N);
    // Selected cards are not in the picture: they are drawn over it.
    const marked = [...this.selection].filter((id) => this.doc.node(id) && !this.doc.hidden.has(id));
    if (marked.length) {
      this.inView = new Set(marked);
      this.preciseLod = true;
      this.paintCards(marked);
    }
    this.sharpenLater(() => this.draw());
    return true;
  }

  place(P) {
    const { ctx, s, dpr } = this;
    ctx.setTransform(dpr * s, 0, 0, dpr * s, dpr * this.tx, dpr * this.ty);
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(P.canvas, 0, 0, P.pw, P.ph, P.r.x0, P.r.y0, P.r.x1 - P.r.x0, P.r.y1 - P.r.y0);
    this.lastShown = P.shown;
  }

  zooming() {
    return performance.now() - this.zoomedAt < SETTLE_MS;
  }

  /** Notes a step of a zoom, counting the steps of one gesture. */
  zoomed() {
    this.zoomSteps = this.zooming() ? this.zoomSteps + 1 : 1;
    this.zoomedAt = performance.now();
  }

  /** Runs `fn` once the zoom has rested. */
  sharpenLater(fn) {
    clearTimeout(this.sharpen);
    this.sharpen = setTimeout(fn, SETTLE_MS);
  }

  /** The level of detail of the current view: 2 cards with text, 1 boxes, 0 dots. */
  detail() {
    if (this.s < LOD_BOX) return 0;
    if (this.s < LOD_TEXT) return 1;
    // A crowd of cards is unreadable at any scale: it is drawn as boxes, from the picture.
    const { v, v1 } = this.viewAt(this.s);
    return this.query(v.x, v.y, v1.x, v1.y).length > CROWD ? 1 : 2;
  }

  /**
   * Makes the far picture for the current view. A small one is drawn at once and returned;
   * for a large one a layer job is started (unless `atOnceOnly`, or one that will cover this
   * view is on its way) and null is returned.
   */
  refreshLayer(atOnceOnly) {
    const lod = this.detail();
    if (lod === 2) {
      // The zoom came to rest where cards are drawn live.
      this.draw();
      return null;
    }
    return this.makeFar(this.s, lod, atOnceOnly ? 'now' : 'soon');
  }

  /** Waits again before drawing pictures ahead; a job begun for another view stops. */
  aheadLater() {
    if (this.layerJob?.from && this.layerJob.from !== this.viewStamp()) this.cancelLayerJob();
    clearTimeout(this.ahead);
    this.ahead = setTimeout(() => this.prepareAhead(), AHEAD_MS);
  }

  viewStamp() {
    return `${this.s} ${this.tx} ${this.ty}`;
  }

  /** Cards rest on screen: draws the near picture, then the far one, if they do not serve. */
  prepareAhead() {
    if (!this.doc || this.shownCount < AHEAD_MIN || this.gesture || this.layerJob || this.detail() !== 2) return;
    const s = this.s;
    // The near picture reaches as far as a zoom out can go before the far views begin.
    const out = this.viewAt(Math.max(FAR_AHEAD, s / NEAR_DOWNSCALE));
    const N = this.near;
    if (!N || N.stale || N.s !== s || !covering(N.r, out.v, out.v1)) {
      const r = { x0: out.v.x, y0: out.v.y, x1: out.v1.x, y1: out.v1.y };
      return this.makePicture('near', s, 2, r, false, 'ahead');
    }
    const L = this.layer;
    const { v, v1 } = this.viewAt(FAR_AHEAD);
    if (!L || L.stale || L.lod !== 1 || L.s !== FAR_AHEAD || !(L.whole || covering(L.r, v, v1)))
      this.makeFar(FAR_AHEAD, 1, 'ahead');
  }

  /** The corners of the window at scale `s` around its current centre. */
  viewAt(s) {
    const c = this.toWorld(this.w / 2, this.h / 2);
    const hw = this.w / 2 / s,
      hh = this.h / 2 / s;
    return { v: { x: c.x - hw, y: c.y - hh }, v1: { x: c.x + hw, y: c.y + hh } };
  }

  /**
   * The far picture of the window at scale `s` with detail `lod`: the whole world if it fits,
   * else the window with a margin. `how`: 'now' draws a small one at once and returns it, and
   * gives up on a large one; 'soon' also draws a small one at once, and starts a layer job
   * for a large one (unless one that will cover the window is on its way); 'ahead' always
   * uses a layer job.
   */
  makeFar(s, lod, how) {
    const { v, v1 } = this.viewAt(s);
    const b = this.worldBounds();
    const whole = !!b && (b.x1 - b.x0) * s * this.dpr <= LAYER_MAX && (b.y1 - b.y0) * s * this.dpr <= LAYER_MAX;
    const mw = (v1.x - v.x) / 4,
      mh = (v1.y - v.y) / 4;
    const r = whole ? b : { x0: v.x - mw, y0: v.y - mh, x1: v1.x + mw, y1: v1.y + mh };
    const atOnce = how !== 'ahead' && this.query(r.x0, r.y0, r.x1, r.y1).length <= LAYER_AT_ONCE;
    const job = this.layerJob;
    if (
      !atOnce &&
      (how === 'now' ||
        (job && job.slot === 'layer' && job.lod === lod && job.s === s && (job.whole || covering(job.r, v, v1))))
    )
      return null;
    return this.makePicture('layer', s, lod, r, whole, atOnce ? 'now' : how);
  }

  /**
   * Draws the picture of the world rectangle `r` at scale `s` and detail `lod` into the slot
   * `slot`: at once when `how` is 'now' (and returns it), else by a layer job.
   */
  makePicture(slot, s, lod, r, whole, how) {
    this.cancelLayerJob();
    // Chosen by their guessed sizes: cards are measured by the steps that draw them.
    const shown = this.sceneIds(1, r, null);
    // Device pixels per unit, kept within the size a canvas can hold.
    const pr = Math.min(this.dpr, LAYER_MAX / ((r.x1 - r.x0) * s), LAYER_MAX / ((r.y1 - r.y0) * s));
    const pw = Math.max(1, Math.ceil((r.x1 - r.x0) * s * pr));
    const ph = Math.max(1, Math.ceil((r.y1 - r.y0) * s * pr));
    const canvas = this.canvasFor(pw, ph);
    const next = { canvas, pw, ph, r, s, lod, whole, shown: shown.length, stale: false };
    const c = canvas.getContext('2d');
    c.setTransform(pr * s, 0, 0, pr * s, -r.x0 * s * pr, -r.y0 * s * pr);
    const inView = new Set(shown);
    const steps = [];
    const slices = (fn) => {
      for (let i = 0; i < shown.length; i += LAYER_SLICE) steps.push(() => fn(shown.slice(i, i + LAYER_SLICE)));
    };
    slices((ids) => this.paintLines(ids, inView, lod));
    steps.push(() => this.paintLinks(lod));
    if (lod === 2) {
      // Every card before any text, as in a frame; nothing is marked as selected.
      slices((ids) => this.paintCardShapes(ids, new Set()));
      slices((ids) => this.paintCardTexts(ids));
    } else slices((ids) => this.paintBoxes(ids, lod));
    const run = (step) => this.inScene(c, s, r, inView, lod, step);
    if (how === 'now') {
      for (const step of steps) run(step);
      this.keep(slot, next);
      return next;
    }
    // A job drawn ahead belongs to the view it started from.
    this.layerJob = { slot, lod, s, r, whole, canvas, timer: 0, from: how === 'ahead' ? this.viewStamp() : null };
    const slice = () => {
      const end = performance.now() + 8;
      while (steps.length && performance.now() < end) run(steps.shift());
      // Reading a pixel makes the canvas draw what it has recorded now, inside this task,
      // instead of all at once in the frame that first shows the picture.
      c.getImageData(0, 0, 1, 1);
      if (steps.length) this.layerJob.timer = setTimeout(slice, 0);
      else {
        this.layerJob = null;
        this.keep(slot, next);
        if (how === 'ahead') this.prepareAhead();
        else this.draw();
      }
    };
    this.layerJob.timer = setTimeout(slice, 0);
    return null;
  }

  cancelLayerJob() {
    if (!this.layerJob) return;
    clearTimeout(this.layerJob.timer);
    this.spare = this.layerJob.canvas;
    this.layerJob = null;
  }

  // A new canvas of a few million pixels takes tens of milliseconds to set up; the canvas of
  // the picture last replaced is kept for the next one.

  /** A cleared canvas of at least `w`×`h` pixels. */
  canvasFor(w, h) {
    const spare = this.spare;
    this.spare = null;
    if (spare && spare.width >= w && spare.height >= h) {
      const c = spare.getContext('2d');
      c.setTransform(1, 0, 0, 1, 0, 0);
      c.clearRect(0, 0, w, h);
      return spare;
    }
    const canvas = document.createElement('canvas');
    // Large enough for any picture of the window but one of the whole world, so that it can
    // serve the next pictures too.
    canvas.width = Math.max(w, Math.min(LAYER_MAX, Math.ceil(2 * this.w * this.dpr)));
    canvas.height = Math.max(h, Math.min(LAYER_MAX, Math.ceil(2 * this.h * this.dpr)));
    return canvas;
  }

  /** Puts a picture in its slot; the canvas of the one it replaces becomes the spare. */
  keep(slot, picture) {
    if (this[slot]) this.spare = this[slot].canvas;
    this[slot] = picture;
  }

  /** Runs `fn` with the drawing state of a picture: its context, scale and rectangle. */
  inScene(ctx, s, r, inView, lod, fn) {
    const saved = [this.ctx, this.s, this.viewRect, this.inView, this.preciseLod];
    Object.assign(this, { ctx, s, viewRect: r, inView, preciseLod: lod === 2 });
    try {
      fn();
    } finally {
      [this.ctx, this.s, this.viewRect, this.inView, this.preciseLod] = saved;
    }
  }

  /** The rectangle around every shown topic, with a margin; remembered until invalidated. */
  worldBounds() {
    if (this.bounds) return this.bounds;
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const id in this.doc.nodes) {
      if (this.doc.hidden.has(id)) continue;
      const n = this.doc.nodes[id];
      x0 = Math.min(x0, num(n.x));
      x1 = Math.max(x1, num(n.x) + G.MAX_W);
      y0 = Math.min(y0, num(n.y) - G.MAX_H);
      y1 = Math.max(y1, num(n.y) + G.MAX_H);
    }
    if (!Number.isFinite(x0)) return null;
    return (this.bounds = { x0: x0 - 50, y0: y0 - 50, x1: x1 + 50, y1: y1 + 50 });
  }

  /** Rings around selected topics in the far views, drawn over the picture. */
  paintRings() {
    const { ctx, s, colors: C } = this;
    if (!this.selection.size) return;
    ctx.beginPath();
    for (const id of this.selection) {
      if (!this.doc.node(id) || this.doc.hidden.has(id)) continue;
      const p = this.pos(id);
      const b = this.size(id, false);
      ctx.rect(p.x - 4 / s, p.y - b.h / 2 - 4 / s, b.w + 8 / s, b.h + 8 / s);
    }
    ctx.lineWidth = 2.5 / s;
    ctx.strokeStyle = C.accent;
    ctx.stroke();
  }

  edgePath(pid, cid, lod) {
    const ctx = this.ctx;
    const a = this.pos(pid),
      b = this.pos(cid);
    const ba = this.endSize(pid);
    const bb = this.endSize(cid);
    let x0 = a.x + ba.w,
      x1 = b.x;
    if (b.x + bb.w / 2 < a.x + ba.w / 2) {
      x0 = a.x;
      x1 = b.x + bb.w;
    }
    // Long lines are drawn straight and cut to the window: the rasteriser's cost grows with
    // the length of a curve, on screen or not.
    if (lod < 2 || (Math.abs(x1 - x0) + Math.abs(b.y - a.y)) * this.s > 900) {
      return this.clippedLine(x0, a.y, x1, b.y);
    }
    const mx = (x0 + x1) / 2;
    ctx.moveTo(x0, a.y);
    ctx.bezierCurveTo(mx, a.y, mx, b.y, x1, b.y);
  }

  /** Adds the part of a line that lies in (a margin around) the window to the path. */
  clippedLine(x0, y0, x1, y1) {
    const m = 20 / this.s;
    const r = this.viewRect;
    const c = clipLine(x0, y0, x1, y1, r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m);
    if (!c) return;
    this.ctx.moveTo(c[0], c[1]);
    this.ctx.lineTo(c[2], c[3]);
  }

  /** Links in view, plain ones dashed and derivations with arrows, in one path per kind. */
  paintLinks(lod) {
    const { ctx, s, colors: C } = this;
    const links = this.doc.links;
    const r = this.viewRect;
    const k = 1 / Math.min(1, s);
    const plain = [],
      derive = [];
    for (let i = 0; i < links.length; i++) {
      const seg = this.linkSegment(links[i]);
      if (!seg) continue;
      if (Math.max(seg.a.x, seg.b.x) < r.x0 || Math.min(seg.a.x, seg.b.x) > r.x1) continue;
      if (Math.max(seg.a.y, seg.b.y) < r.y0 || Math.min(seg.a.y, seg.b.y) > r.y1) continue;
      (links[i].kind === 'derive' ? derive : plain).push([i, seg]);
    }
    // Dashes, thick lines and bends cost much more: only while few links are in view.
    const few = plain.length + derive.length <= 60;
    if (few) for (const item of [...plain, ...derive]) item.push(this.linkBend(links[item[0]], item[1]));
    const line = ([, seg, c]) => {
      if (!c) return this.clippedLine(seg.a.x, seg.a.y, seg.b.x, seg.b.y);
      ctx.moveTo(seg.a.x, seg.a.y);
      ctx.quadraticCurveTo(c.x, c.y, seg.b.x, seg.b.y);
    };
    const stroke = (list, color, dashed) => {
      if (!list.length) return;
      ctx.beginPath();
      for (const item of list) line(item);
      ctx.strokeStyle = color;
      ctx.lineWidth = few ? 1.6 * k : 1 / (s * this.dpr);
      if (dashed && few) ctx.setLineDash([5 * k, 4 * k]);
      ctx.stroke();
      ctx.setLineDash([]);
    };
    stroke(plain, C.link, true);
    stroke(derive, C.derive, false);
    if (derive.length && lod > 0) {
      ctx.beginPath();
      const L = 11 * k;
      for (const [, seg, c] of derive) {
        const from = c || seg.a;
        const ang = Math.atan2(seg.b.y - from.y, seg.b.x - from.x);
        ctx.moveTo(seg.b.x, seg.b.y);
        ctx.lineTo(seg.b.x - L * Math.cos(ang - 0.45), seg.b.y - L * Math.sin(ang - 0.45));
        ctx.lineTo(seg.b.x - L * Math.cos(ang + 0.45), seg.b.y - L * Math.sin(ang + 0.45));
        ctx.closePath();
      }
      ctx.fillStyle = C.derive;
      ctx.fill();
    }
    const sel = [...plain, ...derive].find(([i]) => i === this.selectedLink);
    if (sel) {
      ctx.beginPath();
      line(sel);
      ctx.strokeStyle = C.accent;
      ctx.lineWidth = 3 * k;
      ctx.stroke();
    }
  }

  /**
   * Cards with text. Backgrounds go in one path and texts are drawn grouped by font and
   * colour, so that a frame changes the canvas state a handful of times, not per card.
   */
  paintCards(ids) {
    this.paintCardShapes(ids, this.selection);
    this.paintCardTexts(ids);
  }

  /** The cards themselves: the root and those in `marked` stand out. */
  paintCardShapes(ids, marked) {
    const { ctx, colors: C } = this;
    const plain = [],
      special = [];
    for (const id of ids) (id === 'root' || marked.has(id) ? special : plain).push(id);
    ctx.beginPath();
    for (const id of plain) {
      const b = this.box(id),
        p = this.pos(id);
      ctx.roundRect(p.x, p.y - b.h / 2, b.w, b.h, 8);
    }
    ctx.fillStyle = C.card;
    ctx.fill();
    ctx.lineWidth = 1 / (this.s * this.dpr);
    ctx.strokeStyle = C.border;
    ctx.stroke();
    for (const id of special) {
      const b = this.box(id),
        p = this.pos(id);
      const sel = marked.has(id);
      ctx.beginPath();
      ctx.roundRect(p.x, p.y - b.h / 2, b.w, b.h, 8);
      ctx.fillStyle = id === 'root' ? C.rootBg : C.selBg;
      ctx.fill();
      ctx.lineWidth = sel ? 2.2 : 1;
      ctx.strokeStyle = sel ? C.accent : C.border;
      ctx.stroke();
    }
  }

  paintCardTexts(ids) {
    const { ctx, colors: C } = this;
    // Texts: one pass per (font, colour).
    const runs = new Map();
    const add = (font, color, text, x, y) => {
      const key = `${font}|${color}`;
      let list = runs.get(key);
      if (!list) runs.set(key, (list = []));
      list.push(text, x, y);
    };
    for (const id of ids) {
      if (id === this.editingId) continue;
      const b = this.box(id),
        p = this.pos(id);
      let y = p.y - b.h / 2 + G.PAD_Y;
      for (const r of b.rows) {
        add(r.font, r.muted ? C.muted : C.text, r.text, p.x + G.PAD_X, y + r.h / 2);
        y += r.h;
      }
      if (b.badge)
        add(G.F_BADGE, this.doc.nodes[id].fold ? C.accent : C.muted, b.badge, p.x + G.PAD_X, y + G.ROW_BADGE / 2);
    }
    ctx.textBaseline = 'middle';
    for (const [key, list] of runs) {
      const bar = key.lastIndexOf('|');
      G.setFont(ctx, key.slice(0, bar));
      ctx.fillStyle = key.slice(bar + 1);
      for (let i = 0; i < list.length; i += 3) ctx.fillText(list[i], list[i + 1], list[i + 2]);
    }
  }

  paintBoxes(ids, lod) {
    const { ctx, s, colors: C } = this;
    ctx.beginPath();
    for (const id of ids) {
      const p = this.pos(id);
      const b = this.size(id, false);
      if (lod === 0) {
        const w = Math.max(b.w, 3 / s),
          hh = Math.max(b.h, 3 / s);
        ctx.rect(p.x, p.y - hh / 2, w, hh);
      } else ctx.rect(p.x, p.y - b.h / 2, b.w, b.h);
    }
    ctx.fillStyle = lod === 0 ? C.dot : C.card;
    ctx.fill();
    if (lod === 1) {
      ctx.lineWidth = 1 / s;
      ctx.strokeStyle = C.border;
      ctx.stroke();
      // Title lines as bars, so that the shape of the text still shows.
      ctx.beginPath();
      for (const id of ids) {
        const p = this.pos(id);
        const b = this.size(id, false);
        ctx.rect(p.x + G.PAD_X, p.y - 3, Math.max(4, b.w - 2 * G.PAD_X), 6);
      }
      ctx.fillStyle = C.bar;
      ctx.fill();
    }
  }

  // ---- selection ----

  select(ids, primary = ids[ids.length - 1] ?? null) {
    this.selection = new Set(ids.filter((id) => this.doc.node(id)));
    this.primary = primary && this.selection.has(primary) ? primary : [...this.selection].pop() || null;
    if (this.selection.size) this.selectLink(-1, true);
    this.draw();
    this.hooks.selected(this.primary, [...this.selection]);
  }

  selectLink(i, quiet = false) {
    if (i !== this.selectedLink) this.invalidate();
    this.selectedLink = i;
    if (i >= 0 && this.selection.size) {
      this.selection.clear();
      this.primary = null;
      this.hooks.selected(null, []);
    }
    this.draw();
    if (!quiet) this.hooks.linkSelected?.(i);
  }

  /** Selected topics without those that lie below another selected one. */
  topSelected() {
    return [...this.selection].filter((id) => {
      for (let p = this.doc.parentOf(id); p; p = this.doc.parentOf(p)) if (this.selection.has(p)) return false;
      return true;
    });
  }

  // ---- input ----

  bind() {
    const c = this.canvas;
    c.addEventListener('pointerdown', (e) => this.down(e));
    c.addEventListener('pointermove', (e) => this.move(e));
    c.addEventListener('pointerup', (e) => this.up(e));
    c.addEventListener('pointercancel', () => this.cancelGesture());
    c.addEventListener('pointerleave', () => {
      this.pointer = null;
      if (this.linkFrom) this.draw();
    });
    c.addEventListener('dblclick', (e) => this.dbl(e));
    c.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    c.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  local(e) {
    const r = this.canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  down(e) {
    if (e.button !== 0 && e.button !== 1) return;
    this.host.focus({ preventScroll: true });
    this.hooks.commitEdit?.();
    const p = this.local(e);
    const id = e.button === 0 ? this.pick(p.x, p.y) : null;
    if (this.linkFrom) {
      const from = this.linkFrom;
      this.linkFrom = null;
      // The hook hears of a click beside any topic too (null): the drawing of a link ends.
      this.hooks.link(from, id && id !== from && this.doc.node(from) ? id : null);
      this.draw();
      return;
    }
    this.canvas.setPointerCapture(e.pointerId);
    const extend = e.shiftKey || e.ctrlKey || e.metaKey;
    if (id) {
      if (extend) {
        const ids = new Set(this.selection);
        if (ids.has(id)) ids.delete(id);
        else ids.add(id);
        this.select([...ids], ids.has(id) ? id : null);
      } else if (!this.selection.has(id)) this.select([id]);
      else if (this.primary !== id) this.select([...this.selection], id);
      // A map that only shows pans where another would drag (a pan that keeps the selection).
      this.gesture = this.hooks.drop
        ? { kind: 'drag', x0: p.x, y0: p.y, moved: false, dx: 0, dy: 0, id }
        : { kind: 'pan', x: p.x, y: p.y, x0: p.x, y0: p.y, moved: true };
      return;
    }
    const li = e.button === 0 ? this.pickLink(p.x, p.y) : -1;
    if (li >= 0) {
      this.selectLink(li);
      this.gesture = null;
      return;
    }
    if (e.shiftKey && e.button === 0) {
      this.gesture = { kind: 'band', x0: p.x, y0: p.y, x1: p.x, y1: p.y, base: new Set(this.selection) };
      return;
    }
    this.gesture = { kind: 'pan', x: p.x, y: p.y, x0: p.x, y0: p.y, moved: false };
    this.canvas.classList.add('panning');
  }

  move(e) {
    const p = this.local(e);
    this.pointer = p;
    if (this.linkFrom) return this.draw();
    const g = this.gesture;
    if (!g) return;
    if (g.kind === 'pan') {
      if (Math.hypot(p.x - g.x0, p.y - g.y0) > 3) g.moved = true;
      this.panBy(p.x - g.x, p.y - g.y);
      g.x = p.x;
      g.y = p.y;
    } else if (g.kind === 'band') {
      g.x1 = p.x;
      g.y1 = p.y;
      this.draw();
    } else if (g.kind === 'drag') {
      if (!g.moved && Math.hypot(p.x - g.x0, p.y - g.y0) < 4) return;
      if (!g.moved) {
        g.moved = true;
        g.tops = this.topSelected().filter((id) => id !== 'root' || this.selection.size === 1);
        g.set = new Set(g.tops.flatMap((id) => this.doc.subtree(id)));
      }
      g.dx = (p.x - g.x0) / this.s;
      g.dy = (p.y - g.y0) / this.s;
      const t = this.pick(p.x, p.y, g.set);
      this.hoverTarget = t && !g.tops.includes('root') ? t : null;
      this.draw();
    }
  }

  up(e) {
    const g = this.gesture;
    this.gesture = null;
    this.canvas.classList.remove('panning');
    if (!g) return;
    if (g.kind === 'pan' && !g.moved && !(e.shiftKey || e.ctrlKey || e.metaKey)) {
      if (this.selection.size || this.selectedLink >= 0) {
        this.selectLink(-1, true);
        this.select([]);
      }
    } else if (g.kind === 'band') {
      const a = this.toWorld(Math.min(g.x0, g.x1), Math.min(g.y0, g.y1));
      const b = this.toWorld(Math.max(g.x0, g.x1), Math.max(g.y0, g.y1));
      const ids = new Set(g.base);
      for (const id of this.query(a.x, a.y, b.x, b.y)) {
        const n = this.doc.nodes[id];
        if (num(n.x) >= a.x && num(n.x) <= b.x && num(n.y) >= a.y && num(n.y) <= b.y) ids.add(id);
      }
      this.select([...ids]);
    } else if (g.kind === 'drag' && g.moved) {
      const target = this.hoverTarget;
      this.hoverTarget = null;
      this.hooks.drop(g.tops, g.set, g.dx, g.dy, target);
    }
    this.draw();
  }

  cancelGesture() {
    this.gesture = null;
    this.hoverTarget = null;
    this.canvas.classList.remove('panning');
    this.draw();
  }

  dbl(e) {
    const p = this.local(e);
    const id = this.pick(p.x, p.y);
    if (id) this.hooks.editTitle?.(id);
    else this.hooks.dblEmpty?.(this.toWorld(p.x, p.y));
  }

  wheel(e) {
    e.preventDefault();
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? this.height : 1;
    const dx = e.deltaX * unit,
      dy = e.deltaY * unit;
    if (e.ctrlKey || e.metaKey) {
      const p = this.local(e);
      this.zoomAt(p.x, p.y, Math.exp(-dy * 0.0025 * (e.ctrlKey && Math.abs(dy) < 50 ? 4 : 1)));
    } else if (e.shiftKey && !dx) this.panBy(-dy, 0);
    else this.panBy(-dx, -dy);
  }

  /** Keys for the view itself; true when the key was taken. */
  viewKey(e) {
    if (composing(e)) return false;
    const step = e.shiftKey ? 240 : 80;
    switch (e.key) {
      case '+':
      case '=':
        this.zoomAt(this.width / 2, this.height / 2, 1.2);
        return true;
      case '-':
      case '_':
        this.zoomAt(this.width / 2, this.height / 2, 1 / 1.2);
        return true;
      case '0':
        this.fit();
        return true;
      case 'PageUp':
        this.panBy(0, this.height * 0.8);
        return true;
      case 'PageDown':
        this.panBy(0, -this.height * 0.8);
        return true;
    }
    if (!this.selection.size && e.key.startsWith('Arrow')) {
      const d = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] }[e.key];
      this.panBy(d[0], d[1]);
      return true;
    }
    return false;
  }
}

function readColors() {
  const cs = getComputedStyle(document.documentElement);
  const v = (n) => cs.getPropertyValue(n).trim() || '#888';
  return {
    bg: v('--map-bg'),
    card: v('--card-bg'),
    rootBg: v('--root-bg'),
    selBg: v('--sel-bg'),
    border: v('--card-border'),
    text: v('--text'),
    muted: v('--muted'),
    accent: v('--accent'),
    line: v('--line'),
    link: v('--link-line'),
    derive: v('--derive'),
    band: v('--band'),
    dot: v('--dot'),
    bar: v('--bar'),
  };
}

function cellKey(cx, cy) {
  return cx * 1048576 + cy;
}
function splitKey(k) {
  const cx = Math.round(k / 1048576);
  return [cx, k - cx * 1048576];
}
export function num(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}
/** Whether the rectangle `r` holds the view from `v` to `v1`. */
function covering(r, v, v1) {
  return r.x0 <= v.x && r.y0 <= v.y && r.x1 >= v1.x && r.y1 >= v1.y;
}

function clamp(v, a, b) {
  return Math.min(b, Math.max(a, v));
}
/** Liang–Barsky: the part of a segment inside a rectangle, or null. */
function clipLine(x0, y0, x1, y1, xmin, ymin, xmax, ymax) {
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

/** Whether the segment from a to b passes through rectangle r (Liang-Barsky clipping). */
function crosses({ a, b }, r) {
  let t0 = 0,
    t1 = 1;
  const dx = b.x - a.x,
    dy = b.y - a.y;
  for (const [p, q] of [
    [-dx, a.x - r.x0],
    [dx, r.x1 - a.x],
    [-dy, a.y - r.y0],
    [dy, r.y1 - a.y],
  ]) {
    if (p === 0) {
      if (q < 0) return false;
      continue;
    }
    const t = q / p;
    if (p < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

function distToSeg(p, { a, b }) {
  const dx = b.x - a.x,
    dy = b.y - a.y;
  const l2 = dx * dx + dy * dy || 1;
  const t = clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0, 1);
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
