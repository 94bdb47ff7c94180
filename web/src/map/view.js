// The map: a canvas that draws the topics of the open world and turns pointer, wheel and
// keyboard input into view changes and edits. Only what lies in view is drawn: topics are
// kept in a grid of cells by position, and a frame visits only the cells it can see. Far out,
// cards become plain boxes and then dots, drawn in one path each.
//
// MapView is the map as the application sees it, and holds the selection and the frame; its
// parts each own one concern: the camera (camera.js), the grid (cells.js), the sizes of cards
// (sizes.js), where links run (links.js), drawing (paint.js), the pictures that keep zooms
// smooth on a large world (pictures.js), and pointer, wheel and keys (input.js).

import { MAX_W, MAX_H } from './geometry.js';
import { Camera } from './camera.js';
import { Cells } from './cells.js';
import { num } from '../text.js';
import { CardSizes } from './sizes.js';
import { LinkRoutes, linkAt } from './links.js';
import { Painter, lodAt, LOD_TEXT } from './paint.js';
import { Pictures } from './pictures.js';
import { MapInput } from './input.js';

// The smallest scale at which a card's title reads comfortably: a first view shows the whole
// world only when it fits at this scale or larger.
const READABLE = 0.8;
// More cards than this in view are drawn as boxes, whatever the scale.
const CROWD = 1500;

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
    this.camera = new Camera(() => {
      this.draw();
      this.hooks.viewChanged?.();
    });
    this.cells = new Cells(null);
    this.cards = new CardSizes(this.ctx, null);
    this.selection = new Set();
    this.primary = null;
    this.selectedLink = -1;
    // The topic that a link being drawn starts from.
    this.linkFrom = null;
    // The topic whose title is being edited, which its editor draws.
    this.editingId = null;
    this.frame = 0;
    // The topics drawn by the last frame and whether it measured their cards. Links are hit
    // where that frame drew them: routed round cards measured as it did.
    this.inView = new Set();
    this.preciseLod = false;
    this.routes = new LinkRoutes(this);
    this.lastShown = 0;
    this.colors = readColors();
    this.pictures = new Pictures(this);
    this.input = new MapInput(this);
    this.scheme = matchMedia('(prefers-color-scheme: dark)');
    this.schemeChanged = () => {
      this.colors = readColors();
      this.invalidate();
      this.draw();
    };
    this.scheme.addEventListener('change', this.schemeChanged);
    this.observer = new ResizeObserver(() => this.resize());
    this.observer.observe(host);
    this.resize();
  }

  /** Lets go of the page: for a map shown for a while (the map of the open world lives on). */
  dispose() {
    this.scheme.removeEventListener('change', this.schemeChanged);
    this.observer.disconnect();
    cancelAnimationFrame(this.frame);
    this.pictures.dispose();
    this.canvas.remove();
  }

  setDoc(doc, view) {
    this.doc = doc;
    this.cards = new CardSizes(this.ctx, doc);
    this.selection.clear();
    this.primary = null;
    this.selectedLink = -1;
    this.pictures.clear();
    this.reindex();
    this.announcePaint = true;
    if (view && Number.isFinite(view.s)) Object.assign(this.camera, { s: view.s, tx: view.tx, ty: view.ty });
    else this.firstView();
    this.draw();
  }

  /**
   * The view of a world opened for the first time: all of it when its titles read comfortably
   * that way, else the root with all its children when their titles are still drawn so, else
   * the middle of them where titles read comfortably.
   */
  firstView() {
    // Fitting a large world would only show grey bars; measuring it all is not worth it.
    const all = this.doc.topicCount < 400 ? this.framing(this.shownIds()) : null;
    // The root is always there (and never folded away), so there is always a frame.
    const top = ['root', ...this.doc.kids('root')].filter((id) => !this.doc.hidden.has(id));
    const kids = this.framing(top);
    Object.assign(
      this.camera,
      all && all.s >= READABLE ? all : kids.s >= LOD_TEXT ? kids : this.framing(top, READABLE),
    );
  }

  /** The topics not hidden below a folded one. */
  shownIds() {
    return Object.keys(this.doc.nodes).filter((id) => !this.doc.hidden.has(id));
  }

  /** Rebuilds the cell grid; call after any change of positions or of the tree. */
  reindex() {
    this.invalidate();
    this.cells = new Cells(this.doc);
    // A link being drawn from a topic that went away (deleted, undone, folded) ends.
    if (this.linkFrom && (!this.doc.node(this.linkFrom) || this.doc.hidden.has(this.linkFrom))) this.linkFrom = null;
    for (const id of this.selection) if (!this.doc.node(id) || this.doc.hidden.has(id)) this.selection.delete(id);
    if (this.primary && !this.selection.has(this.primary)) this.primary = [...this.selection].pop() || null;
  }

  /** Forgets the pictures; call after anything that changes the drawing. */
  invalidate() {
    this.pictures.invalidate();
    this.routes.forget();
  }

  resize() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    this.camera.w = w;
    this.camera.h = h;
    this.ctx.__font = null;
    this.invalidate();
    this.canvas.width = Math.round(w * dpr);
    this.canvas.height = Math.round(h * dpr);
    this.canvas.style.width = `${w}px`;
    this.canvas.style.height = `${h}px`;
    this.dpr = dpr;
    this.draw(true);
  }

  // ---- camera (camera.js) ----

  get s() {
    return this.camera.s;
  }
  get tx() {
    return this.camera.tx;
  }
  get ty() {
    return this.camera.ty;
  }
  get width() {
    return this.camera.w;
  }
  get height() {
    return this.camera.h;
  }
  get moving() {
    return this.camera.moving;
  }
  toWorld(sx, sy) {
    return this.camera.toWorld(sx, sy);
  }
  toScreen(x, y) {
    return this.camera.toScreen(x, y);
  }
  view() {
    return this.camera.view();
  }
  zoomAt(sx, sy, factor) {
    this.camera.zoomAt(sx, sy, factor);
  }
  panBy(dx, dy) {
    this.camera.panBy(dx, dy);
  }

  /**
   * Shows the whole world where its titles are still drawn that way; else as much of it as the
   * smallest scale with titles shows, around the selection (or the root and its children).
   */
  fit(animate = true) {
    const all = this.shownIds();
    const view = this.framing(all);
    if (!view) return;
    if (view.s >= LOD_TEXT) return this.camera.moveTo(view, animate);
    const chosen = [...this.selection].filter((id) => this.doc.node(id) && !this.doc.hidden.has(id));
    const focus = chosen.length ? chosen : ['root', ...this.doc.kids('root')].filter((id) => !this.doc.hidden.has(id));
    this.camera.moveTo(this.camera.around(this.cards.extent(focus), this.cards.extent(all), LOD_TEXT), animate);
  }

  /** The view {s, tx, ty} that centres topics `ids` and fits them, at a scale of at least `least`. */
  framing(ids, least) {
    return this.camera.framing(this.cards.extent(ids), least);
  }

  /** Brings a topic to the middle of the window. */
  centerOn(id, animate = true) {
    const n = this.doc.node(id);
    if (!n) return;
    this.camera.centerOn(num(n.x) + this.box(id).w / 2, num(n.y), animate);
  }

  /** Scrolls just enough that a topic is in view. */
  reveal(id) {
    const n = this.doc.node(id);
    if (n) this.camera.reveal(num(n.x), num(n.y), this.box(id));
  }

  // ---- geometry ----

  /** The measured cards by id (sizes.js). */
  get boxes() {
    return this.cards.boxes;
  }
  /** The measured card of a topic (measured now if needed). */
  box(id) {
    return this.cards.box(id);
  }
  /** A card's size: measured when `precise`, else guessed unless measured already. */
  size(id, precise) {
    return this.cards.size(id, precise);
  }

  /** Ids in cells that overlap the world rectangle (cells.js). */
  query(x0, y0, x1, y1, most) {
    return this.cells.query(x0, y0, x1, y1, most);
  }

  /** A topic's drawn position, following a drag in progress. */
  pos(id) {
    const n = this.doc.nodes[id];
    const g = this.input.drag();
    if (g && g.set.has(id)) return { x: num(n.x) + g.dx, y: num(n.y) + g.dy };
    return { x: num(n.x), y: num(n.y) };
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
    return linkAt(this, this.routes, this.preciseLod, this.toWorld(sx, sy), 6 / this.s);
  }

  /** Where a link is drawn as the last frame drew it: {pts, r, under} (links.js), or null. */
  linkRoute(l) {
    return this.routes.route(l, this.preciseLod);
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
    if (this.announcePaint) {
      // Marks the first frame of a newly opened world (read by the speed benchmark).
      this.announcePaint = false;
      requestAnimationFrame(() => performance.mark('vantorel:world-painted'));
    }
    const { ctx, dpr, camera: cam } = this;
    const s = cam.s;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = this.colors.bg;
    ctx.fillRect(0, 0, cam.w, cam.h);
    const drag = this.input.drag();
    const lod = drag ? lodAt(s) : this.detail();
    const v = cam.toWorld(0, 0),
      v1 = cam.toWorld(cam.w, cam.h);
    const r = { x0: v.x, y0: v.y, x1: v1.x, y1: v1.y };
    if (lod < 2 && !drag) {
      const L = this.pictures.placeFar(lod);
      this.preciseLod = false;
      if (L) this.lastShown = L.shown;
    } else if (drag || !cam.zooming() || !this.placeNear(r)) {
      cam.transform(ctx, dpr);
      this.lastShown = this.drawScene(lod, r, drag && drag.set);
      if (!drag) this.pictures.aheadLater();
    }
    cam.transform(ctx, dpr);
    const marks = new Painter(this, ctx, s, r, lod, this.inView);
    if (lod < 2) marks.rings();
    const { hoverTarget, gesture, pointer } = this.input;
    if (hoverTarget) marks.dropTarget(hoverTarget);
    if (gesture && gesture.kind === 'band') marks.band(gesture);
    if (this.linkFrom && pointer && this.doc.node(this.linkFrom))
      marks.pendingLink(this.linkFrom, cam.toWorld(pointer.x, pointer.y));
  }

  /**
   * Draws topics, lines and links that meet the world rectangle `r` at the current scale onto
   * the canvas (whose transform is set). Returns the number of topics drawn.
   */
  drawScene(lod, r, extra) {
    const shown = this.sceneIds(lod, r, extra);
    this.inView = new Set(shown);
    this.preciseLod = lod === 2;
    const paint = new Painter(this, this.ctx, this.s, r, lod, this.inView);
    paint.lines(shown);
    paint.links();
    if (lod === 2) paint.cards(shown);
    else paint.boxes(shown);
    paint.heads();
    return shown.length;
  }

  /**
   * During a zoom among cards: the near picture with the selected cards drawn over it (they
   * are not in the picture); false when it does not serve.
   */
  placeNear(r) {
    // A single step (a key, a notch of the wheel) is drawn sharp at once; a title being
    // edited is drawn by its editor, not by the picture.
    if (this.camera.zoomSteps < 2 || this.editingId) return false;
    const N = this.pictures.placeNear();
    if (!N) return false;
    this.lastShown = N.shown;
    const marked = [...this.selection].filter((id) => this.doc.node(id) && !this.doc.hidden.has(id));
    if (marked.length) {
      this.inView = new Set(marked);
      this.preciseLod = true;
      new Painter(this, this.ctx, this.s, r, 2, this.inView).cards(marked);
    }
    return true;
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
      if (p.x > r.x1 || p.x + MAX_W < r.x0 || p.y - MAX_H / 2 > r.y1 || p.y + MAX_H / 2 < r.y0) continue;
      const b = this.size(id, lod === 2);
      if (p.x > r.x1 || p.x + b.w < r.x0 || p.y - b.h / 2 > r.y1 || p.y + b.h / 2 < r.y0) continue;
      shown.push(id);
    }
    return shown;
  }

  /** The level of detail of the current view: 2 cards with text, 1 boxes, 0 dots. */
  detail() {
    const lod = lodAt(this.s);
    if (lod < 2) return lod;
    // A crowd of cards is unreadable at any scale: it is drawn as boxes, from the picture.
    const { v, v1 } = this.camera.viewAt(this.s);
    return this.query(v.x, v.y, v1.x, v1.y).length > CROWD ? 1 : 2;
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

  /** Keys for the view itself (input.js); true when the key was taken. */
  viewKey(e) {
    return this.input.viewKey(e);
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
