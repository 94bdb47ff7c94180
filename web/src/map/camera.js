// The camera: which part of the world the map shows. World point (x, y) is shown at screen
// point (x·s + tx, y·s + ty), in CSS pixels from the map's top left corner; `w`×`h` is the
// map's size, set by its owner when the map is resized (reading the layout in every frame
// would force it). Every move ends in `changed()`, once per frame of an animated one. Steps
// of a zoom are noted, so that drawing can tell a zoom under way from one at rest.

const MIN_SCALE = 0.02;
const MAX_SCALE = 3;
/** A zoom rests when the scale has not changed for this long. */
export const SETTLE_MS = 160;

export class Camera {
  constructor(changed) {
    this.changed = changed;
    this.s = 1;
    this.tx = 0;
    this.ty = 0;
    this.w = 1;
    this.h = 1;
    // True while an animated move is under way.
    this.moving = false;
    this.anim = 0;
    this.zoomedAt = 0;
    this.zoomSteps = 0;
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
  /** The view as a text, equal for equal views. */
  stamp() {
    return `${this.s} ${this.tx} ${this.ty}`;
  }

  /** Sets `ctx` to draw in world units on a canvas of `dpr` device pixels per CSS pixel. */
  transform(ctx, dpr) {
    ctx.setTransform(dpr * this.s, 0, 0, dpr * this.s, dpr * this.tx, dpr * this.ty);
  }

  /** The corners of the window at scale `s` around its current centre. */
  viewAt(s) {
    const c = this.toWorld(this.w / 2, this.h / 2);
    const hw = this.w / 2 / s,
      hh = this.h / 2 / s;
    return { v: { x: c.x - hw, y: c.y - hh }, v1: { x: c.x + hw, y: c.y + hh } };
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

  /**
   * The view {s, tx, ty} that centres the world rectangle `r` and fits it, at a scale of at
   * least `least`; null without a rectangle.
   */
  framing(r, least = MIN_SCALE) {
    if (!r) return null;
    const pad = 40;
    const s = clamp(
      Math.min((this.w - 2 * pad) / (r.x1 - r.x0 || 1), (this.h - 2 * pad) / (r.y1 - r.y0 || 1)),
      least,
      1.2,
    );
    return { s, tx: this.w / 2 - ((r.x0 + r.x1) / 2) * s, ty: this.h / 2 - ((r.y0 + r.y1) / 2) * s };
  }

  /**
   * The view {s, tx, ty} at scale `s` that centres the world rectangle `focus`, moved as far
   * as it takes to show no more outside the rectangle `world` than the margin.
   */
  around(focus, world, s) {
    const pad = 40 / s;
    const axis = (c, lo, hi, half) =>
      hi - lo + 2 * pad <= 2 * half ? (lo + hi) / 2 : clamp(c, lo - pad + half, hi + pad - half);
    const x = axis((focus.x0 + focus.x1) / 2, world.x0, world.x1, this.w / 2 / s);
    const y = axis((focus.y0 + focus.y1) / 2, world.y0, world.y1, this.h / 2 / s);
    return { s, tx: this.w / 2 - x * s, ty: this.h / 2 - y * s };
  }

  /** Brings world point (x, y) to the middle of the window, at a readable scale at least. */
  centerOn(x, y, animate) {
    const s = Math.max(this.s, 0.8);
    this.moveTo({ s, tx: this.w / 2 - x * s, ty: this.h / 2 - y * s }, animate);
  }

  /** Scrolls just enough that a card of size `b` with its left middle at (x, y) is in view. */
  reveal(x, y, b) {
    const p = this.toScreen(x, y);
    const m = 40;
    let dx = 0,
      dy = 0;
    if (p.x < m) dx = m - p.x;
    else if (p.x + b.w * this.s > this.w - m) dx = this.w - m - (p.x + b.w * this.s);
    if (p.y - (b.h / 2) * this.s < m) dy = m - (p.y - (b.h / 2) * this.s);
    else if (p.y + (b.h / 2) * this.s > this.h - m) dy = this.h - m - (p.y + (b.h / 2) * this.s);
    if (dx || dy) this.moveTo({ s: this.s, tx: this.tx + dx, ty: this.ty + dy }, true);
  }

  /** Moves to the view `target` ({s, tx, ty}), at once or in a short animation. */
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

  /** True while a zoom is under way: the scale changed less than SETTLE_MS ago. */
  zooming() {
    return performance.now() - this.zoomedAt < SETTLE_MS;
  }

  /** Notes a step of a zoom, counting the steps of one gesture. */
  zoomed() {
    this.zoomSteps = this.zooming() ? this.zoomSteps + 1 : 1;
    this.zoomedAt = performance.now();
  }
}

function clamp(v, a, b) {
  return Math.min(b, Math.max(a, v));
}
