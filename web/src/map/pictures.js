// Pictures of the map, which keep zooming smooth on a large world: the far picture (`layer`),
// which covers the whole world or the window with a margin, in boxes or dots; and the near
// picture (`near`), the cards of the window and of what a zoom out to the far views would
// show. Far out, every frame places the far picture. During a zoom, frames only place a
// picture, scaled, even one that no longer fills the window or belongs to another level of
// detail; the sharp drawing follows when the zoom rests. While cards rest on screen, both
// pictures are drawn ahead, a slice per task. A small picture is drawn at once when needed; a
// large one by a job (`job`), while the old one stays on screen.
//
// A picture is {canvas, pw, ph, r, s, lod, whole, shown, stale}: `pw`×`ph` pixels of its
// canvas hold world rectangle `r` drawn at scale `s`, `shown` topics in all. `map` is the
// MapView: its camera, index (`cells`, `query`), `dpr`, `ctx`, `detail()`, `sceneIds()`, the
// gesture under way (`input.gesture`) and `draw()`; the pictures are drawn by its Painter.

import { SETTLE_MS } from './camera.js';
import { Painter, LOD_TEXT } from './paint.js';

// At most this many device pixels a side, drawn at once up to this many topics, and otherwise
// drawn this many topics per step of a job.
const LAYER_MAX = 3072;
const LAYER_AT_ONCE = 2500;
const LAYER_SLICE = 1000;
// On a world of at least AHEAD_MIN shown topics, cards that rest for AHEAD_MS have the
// pictures for a zoom drawn ahead: the far one at scale FAR_AHEAD, the near one at theirs,
// reaching as far as a zoom out by NEAR_DOWNSCALE shows, and placed during a zoom in by up
// to NEAR_UPSCALE. Smaller worlds are drawn live fast enough.
const AHEAD_MIN = 1000;
const AHEAD_MS = 300;
const FAR_AHEAD = LOD_TEXT * 0.95;
const NEAR_DOWNSCALE = 2;
const NEAR_UPSCALE = 1.5;

export class Pictures {
  constructor(map) {
    this.map = map;
    this.layer = null;
    this.near = null;
    // The canvas of the picture last replaced: a new canvas of a few million pixels takes
    // tens of milliseconds to set up, so it is kept for the next picture.
    this.spare = null;
    this.job = null;
    this.sharpen = 0;
    this.ahead = 0;
  }

  /** Drops the pictures of another world. */
  clear() {
    this.layer = this.near = null;
  }

  /**
   * Marks the pictures out of date; call after anything that changes the drawing. On a large
   * world the old far picture stays on screen until its successor is ready.
   */
  invalidate() {
    if (this.layer) this.layer.stale = true;
    if (this.near) this.near.stale = true;
    this.cancelJob();
    clearTimeout(this.sharpen);
  }

  dispose() {
    clearTimeout(this.sharpen);
    clearTimeout(this.ahead);
    this.cancelJob();
  }

  /** Far out: places the far picture and returns it; has it drawn again where it is not sharp. */
  placeFar(lod) {
    const cam = this.map.camera;
    const s = cam.s;
    const { v, v1 } = cam.viewAt(s);
    let L = this.layer;
    const ratio = L ? s / L.s : 1;
    const sharp = L && !L.stale && L.lod === lod && Math.abs(ratio - 1) <= 0.001 && (L.whole || covering(L.r, v, v1));
    if (!sharp && cam.zooming()) {
      // A picture for a scale that the zoom will have left would only cost frames.
      this.cancelJob();
      this.sharpenLater(() => this.refreshLayer(false) && this.map.draw());
      if (!L || ratio < 1 / 3 || ratio > 3) L = this.refreshLayer(true) || L;
    } else if (!sharp) L = this.refreshLayer(false) || L;
    if (L) this.place(L);
    return L;
  }

  /**
   * During a zoom among cards: places the near picture and returns it, when it covers the
   * window at a scale not too far below; else null. A sharp frame follows when the zoom rests.
   */
  placeNear() {
    const N = this.near;
    const cam = this.map.camera;
    const { v, v1 } = cam.viewAt(cam.s);
    if (!N || N.stale || cam.s / N.s > NEAR_UPSCALE || !covering(N.r, v, v1)) return null;
    this.place(N);
    this.sharpenLater(() => this.map.draw());
    return N;
  }

  /** Waits again before drawing pictures ahead; a job begun for another view stops. */
  aheadLater() {
    if (this.job?.from && this.job.from !== this.map.camera.stamp()) this.cancelJob();
    clearTimeout(this.ahead);
    this.ahead = setTimeout(() => this.prepareAhead(), AHEAD_MS);
  }

  place(P) {
    const { ctx, dpr, camera } = this.map;
    camera.transform(ctx, dpr);
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(P.canvas, 0, 0, P.pw, P.ph, P.r.x0, P.r.y0, P.r.x1 - P.r.x0, P.r.y1 - P.r.y0);
  }

  /** Runs `fn` once the zoom has rested. */
  sharpenLater(fn) {
    clearTimeout(this.sharpen);
    this.sharpen = setTimeout(fn, SETTLE_MS);
  }

  /**
   * Makes the far picture for the current view. A small one is drawn at once and returned;
   * for a large one a job is started (unless `atOnceOnly`, or one that will cover this view
   * is on its way) and null is returned.
   */
  refreshLayer(atOnceOnly) {
    const lod = this.map.detail();
    if (lod === 2) {
      // The zoom came to rest where cards are drawn live.
      this.map.draw();
      return null;
    }
    return this.makeFar(this.map.camera.s, lod, atOnceOnly ? 'now' : 'soon');
  }

  /** Cards rest on screen: draws the near picture, then the far one, if they do not serve. */
  prepareAhead() {
    const map = this.map;
    if (!map.doc || map.cells.count < AHEAD_MIN || map.input.gesture || this.job || map.detail() !== 2) return;
    const s = map.camera.s;
    // The near picture reaches as far as a zoom out can go before the far views begin.
    const out = map.camera.viewAt(Math.max(FAR_AHEAD, s / NEAR_DOWNSCALE));
    const N = this.near;
    if (!N || N.stale || N.s !== s || !covering(N.r, out.v, out.v1)) {
      const r = { x0: out.v.x, y0: out.v.y, x1: out.v1.x, y1: out.v1.y };
      return this.makePicture('near', s, 2, r, false, 'ahead');
    }
    const L = this.layer;
    const { v, v1 } = map.camera.viewAt(FAR_AHEAD);
    if (!L || L.stale || L.lod !== 1 || L.s !== FAR_AHEAD || !(L.whole || covering(L.r, v, v1)))
      this.makeFar(FAR_AHEAD, 1, 'ahead');
  }

  /**
   * The far picture of the window at scale `s` with detail `lod`: the whole world if it fits,
   * else the window with a margin. `how`: 'now' draws a small one at once and returns it, and
   * gives up on a large one; 'soon' also draws a small one at once, and starts a job for a
   * large one (unless one that will cover the window is on its way); 'ahead' always uses a job.
   */
  makeFar(s, lod, how) {
    const map = this.map;
    const { v, v1 } = map.camera.viewAt(s);
    const b = map.cells.bounds();
    const whole = !!b && (b.x1 - b.x0) * s * map.dpr <= LAYER_MAX && (b.y1 - b.y0) * s * map.dpr <= LAYER_MAX;
    const mw = (v1.x - v.x) / 4,
      mh = (v1.y - v.y) / 4;
    const r = whole ? b : { x0: v.x - mw, y0: v.y - mh, x1: v1.x + mw, y1: v1.y + mh };
    const atOnce = how !== 'ahead' && map.query(r.x0, r.y0, r.x1, r.y1).length <= LAYER_AT_ONCE;
    const job = this.job;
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
   * `slot`: at once when `how` is 'now' (and returns it), else by a job.
   */
  makePicture(slot, s, lod, r, whole, how) {
    this.cancelJob();
    const map = this.map;
    // Chosen by their guessed sizes: cards are measured by the steps that draw them.
    const shown = map.sceneIds(1, r, null);
    // Device pixels per unit, kept within the size a canvas can hold.
    const pr = Math.min(map.dpr, LAYER_MAX / ((r.x1 - r.x0) * s), LAYER_MAX / ((r.y1 - r.y0) * s));
    const pw = Math.max(1, Math.ceil((r.x1 - r.x0) * s * pr));
    const ph = Math.max(1, Math.ceil((r.y1 - r.y0) * s * pr));
    const canvas = this.canvasFor(pw, ph);
    const next = { canvas, pw, ph, r, s, lod, whole, shown: shown.length, stale: false };
    const c = canvas.getContext('2d');
    c.setTransform(pr * s, 0, 0, pr * s, -r.x0 * s * pr, -r.y0 * s * pr);
    const paint = new Painter(map, c, s, r, lod, new Set(shown));
    const steps = [];
    const slices = (fn) => {
      for (let i = 0; i < shown.length; i += LAYER_SLICE) steps.push(() => fn(shown.slice(i, i + LAYER_SLICE)));
    };
    slices((ids) => paint.lines(ids));
    steps.push(() => paint.links());
    if (lod === 2) {
      // Every card before any text, as in a frame; nothing is marked as selected.
      slices((ids) => paint.cardShapes(ids, new Set()));
      slices((ids) => paint.cardTexts(ids));
    } else slices((ids) => paint.boxes(ids));
    steps.push(() => paint.heads());
    if (how === 'now') {
      for (const step of steps) step();
      this.keep(slot, next);
      return next;
    }
    // A job drawn ahead belongs to the view it started from.
    this.job = { slot, lod, s, r, whole, canvas, timer: 0, from: how === 'ahead' ? map.camera.stamp() : null };
    const slice = () => {
      const end = performance.now() + 8;
      while (steps.length && performance.now() < end) steps.shift()();
      // Reading a pixel makes the canvas draw what it has recorded now, inside this task,
      // instead of all at once in the frame that first shows the picture.
      c.getImageData(0, 0, 1, 1);
      if (steps.length) this.job.timer = setTimeout(slice, 0);
      else {
        this.job = null;
        this.keep(slot, next);
        if (how === 'ahead') this.prepareAhead();
        else map.draw();
      }
    };
    this.job.timer = setTimeout(slice, 0);
    return null;
  }

  cancelJob() {
    if (!this.job) return;
    clearTimeout(this.job.timer);
    this.spare = this.job.canvas;
    this.job = null;
  }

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
    const { camera, dpr } = this.map;
    const canvas = document.createElement('canvas');
    // Large enough for any picture of the window but one of the whole world, so that it can
    // serve the next pictures too.
    canvas.width = Math.max(w, Math.min(LAYER_MAX, Math.ceil(2 * camera.w * dpr)));
    canvas.height = Math.max(h, Math.min(LAYER_MAX, Math.ceil(2 * camera.h * dpr)));
    return canvas;
  }

  /** Puts a picture in its slot; the canvas of the one it replaces becomes the spare. */
  keep(slot, picture) {
    if (this[slot]) this.spare = this[slot].canvas;
    this[slot] = picture;
  }
}

/** Whether the rectangle `r` holds the view from `v` to `v1`. */
export function covering(r, v, v1) {
  return r.x0 <= v.x && r.y0 <= v.y && r.x1 >= v1.x && r.y1 >= v1.y;
}
