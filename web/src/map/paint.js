// Drawing the map on a canvas: cards, the lines from parent to child, links, and the marks of
// the selection and of a gesture under way. A Painter draws one scene, the frame on screen or
// one of the pictures (pictures.js): onto `ctx`, whose transform is set for scale `s`, the
// world rectangle `r` at level of detail `lod` (2 cards with text, 1 boxes, 0 dots). The
// cards of the topics in `inView` are measured when text is shown; any other card at the end
// of a line has its size guessed. `map` gives the rest: doc, pos(id), size(id, precise),
// box(id), query(...), the routes of links (`routes`, links.js), colors, dpr, selection,
// selectedLink and editingId.
//
// Like things go in one path each, and texts are drawn grouped by font and colour, so that a
// frame changes the canvas state a handful of times, not once per card.

import * as G from './geometry.js';
import { num } from '../text.js';
import { linkSegment, routePieces, clipLine, REACH } from './links.js';

// Cards show their text from scale LOD_TEXT on, plain boxes from LOD_BOX on, and dots below.
export const LOD_TEXT = 0.6;
export const LOD_BOX = 0.12;

/** The level of detail drawn at scale `s`, whatever the number of cards. */
export function lodAt(s) {
  return s < LOD_BOX ? 0 : s < LOD_TEXT ? 1 : 2;
}

export class Painter {
  constructor(map, ctx, s, r, lod, inView) {
    Object.assign(this, { map, ctx, s, r, lod, inView });
    const precise = lod === 2;
    /** The size of a card at the end of a line: measured only for cards in view. */
    this.end = (id) => map.size(id, precise && inView.has(id));
  }

  /** Lines from parent to child: both ends are needed, so also lines to cards out of view. */
  lines(shown) {
    const { ctx, s, map } = this;
    const doc = map.doc;
    ctx.beginPath();
    for (const id of shown) {
      const p = doc.parentOf(id);
      if (p) this.edge(p, id);
      for (const c of doc.kids(id)) if (!this.inView.has(c) && !doc.hidden.has(c)) this.edge(id, c);
    }
    ctx.strokeStyle = map.colors.line;
    // One device pixel: the rasteriser's fast path for thin lines.
    ctx.lineWidth = 1 / (s * map.dpr);
    ctx.stroke();
  }

  edge(pid, cid) {
    const ctx = this.ctx;
    const a = this.map.pos(pid),
      b = this.map.pos(cid);
    const ba = this.end(pid);
    const bb = this.end(cid);
    let x0 = a.x + ba.w,
      x1 = b.x;
    if (b.x + bb.w / 2 < a.x + ba.w / 2) {
      x0 = a.x;
      x1 = b.x + bb.w;
    }
    // Long lines are drawn straight and cut to the window: the rasteriser's cost grows with
    // the length of a curve, on screen or not.
    if (this.lod < 2 || (Math.abs(x1 - x0) + Math.abs(b.y - a.y)) * this.s > 900) {
      return this.clippedLine(x0, a.y, x1, b.y);
    }
    const mx = (x0 + x1) / 2;
    ctx.moveTo(x0, a.y);
    ctx.bezierCurveTo(mx, a.y, mx, b.y, x1, b.y);
  }

  /** Adds the part of a line that lies in (a margin around) the rectangle drawn to the path. */
  clippedLine(x0, y0, x1, y1) {
    const m = 20 / this.s;
    const r = this.r;
    const c = clipLine(x0, y0, x1, y1, r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m);
    if (!c) return;
    this.ctx.moveTo(c[0], c[1]);
    this.ctx.lineTo(c[2], c[3]);
  }

  /** The links that may show in view, split by kind: {plain, derive} of {i, seg}. */
  linksInView() {
    const { r, map } = this;
    const links = map.doc.links;
    const plain = [],
      derive = [];
    for (let i = 0; i < links.length; i++) {
      // Ends as last measured or guessed: enough to tell which links may show.
      const seg = linkSegment(map, links[i], false);
      if (!seg) continue;
      // A route strays at most REACH from the box of its ends.
      if (Math.max(seg.a.x, seg.b.x) + REACH < r.x0 || Math.min(seg.a.x, seg.b.x) - REACH > r.x1) continue;
      if (Math.max(seg.a.y, seg.b.y) + REACH < r.y0 || Math.min(seg.a.y, seg.b.y) - REACH > r.y1) continue;
      (links[i].kind === 'derive' ? derive : plain).push({ i, seg });
    }
    return { plain, derive };
  }

  /** Adds the line of link `item` ({seg, route}) to the path: its route, or straight. */
  linkLine({ seg, route }) {
    if (!route) return this.clippedLine(seg.a.x, seg.a.y, seg.b.x, seg.b.y);
    const { start, pieces } = routePieces(route);
    this.ctx.moveTo(start.x, start.y);
    for (const p of pieces) {
      if (p[0] === 'L') this.ctx.lineTo(p[1], p[2]);
      else this.ctx.quadraticCurveTo(p[1], p[2], p[3], p[4]);
    }
  }

  /**
   * The arrowheads of `items`: drawn now, or kept in `over` for `heads()` when the link runs
   * under cards (a plain link then shows a head at both ends).
   */
  linkHeads(items) {
    const C = this.map.colors;
    const links = this.map.doc.links;
    this.over = [];
    const heads = [];
    for (const { i, seg, route } of items) {
      const kind = links[i].kind === 'derive';
      const pts = route ? route.pts : [seg.a, seg.b];
      const toB = [pts[pts.length - 2], pts[pts.length - 1]];
      if (route?.under) {
        const color = kind ? C.derive : C.link;
        this.over.push({ from: toB[0], tip: toB[1], color });
        if (!kind) this.over.push({ from: pts[1], tip: pts[0], color });
      } else if (kind && this.lod > 0) heads.push({ from: toB[0], tip: toB[1], color: C.derive });
    }
    this.arrowheads(heads);
  }

  /**
   * Links in view, plain ones dashed and derivations with arrows, in one path per kind. The
   * arrowheads of links that run under cards are kept for `heads()`, drawn over the cards.
   */
  links() {
    const { ctx, s, map } = this;
    const C = map.colors;
    const k = 1 / Math.min(1, s);
    const { plain, derive } = this.linksInView();
    const all = [...plain, ...derive];
    // Routes, dashes and thick lines cost much more: only while few links are in view.
    const few = all.length <= 60;
    if (few) for (const item of all) item.route = map.routes.route(map.doc.links[item.i], this.lod === 2);
    const stroke = (list, color, dashed) => {
      if (!list.length) return;
      ctx.beginPath();
      for (const item of list) this.linkLine(item);
      ctx.strokeStyle = color;
      ctx.lineWidth = few ? 1.6 * k : 1 / (s * map.dpr);
      if (dashed && few) ctx.setLineDash([5 * k, 4 * k]);
      ctx.stroke();
      ctx.setLineDash([]);
    };
    stroke(plain, C.link, true);
    stroke(derive, C.derive, false);
    this.linkHeads(all);
    const sel = all.find(({ i }) => i === map.selectedLink);
    if (sel) {
      ctx.beginPath();
      this.linkLine(sel);
      ctx.strokeStyle = C.accent;
      ctx.lineWidth = 3 * k;
      ctx.stroke();
    }
  }

  /** The arrowheads of links that run under cards, over the cards. */
  heads() {
    if (this.over?.length) this.arrowheads(this.over);
  }

  /** Filled arrowheads, each {from, tip, color}: pointing at `tip` along the line from `from`. */
  arrowheads(list) {
    const { ctx, s } = this;
    const L = 11 / Math.min(1, s);
    for (const { from, tip, color } of list) {
      const ang = Math.atan2(tip.y - from.y, tip.x - from.x);
      ctx.beginPath();
      ctx.moveTo(tip.x, tip.y);
      ctx.lineTo(tip.x - L * Math.cos(ang - 0.45), tip.y - L * Math.sin(ang - 0.45));
      ctx.lineTo(tip.x - L * Math.cos(ang + 0.45), tip.y - L * Math.sin(ang + 0.45));
      ctx.closePath();
      ctx.fillStyle = color;
      ctx.fill();
    }
  }

  /** Cards with text, the selected ones marked. */
  cards(ids) {
    this.cardShapes(ids, this.map.selection);
    this.cardTexts(ids);
  }

  /** The cards themselves: the root and those in `marked` stand out. */
  cardShapes(ids, marked) {
    const { ctx, map } = this;
    const C = map.colors;
    const plain = [],
      special = [];
    for (const id of ids) (id === 'root' || marked.has(id) ? special : plain).push(id);
    ctx.beginPath();
    for (const id of plain) {
      const b = map.box(id),
        p = map.pos(id);
      ctx.roundRect(p.x, p.y - b.h / 2, b.w, b.h, 8);
    }
    ctx.fillStyle = C.card;
    ctx.fill();
    ctx.lineWidth = 1 / (this.s * map.dpr);
    ctx.strokeStyle = C.border;
    ctx.stroke();
    for (const id of special) {
      const b = map.box(id),
        p = map.pos(id);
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

  /** Texts of cards (not of one whose title is being edited): one pass per font and colour. */
  cardTexts(ids) {
    const { ctx, map } = this;
    const C = map.colors;
    const runs = new Map();
    const add = (font, color, text, x, y) => {
      const key = `${font}|${color}`;
      let list = runs.get(key);
      if (!list) runs.set(key, (list = []));
      list.push(text, x, y);
    };
    for (const id of ids) {
      if (id === map.editingId) continue;
      const b = map.box(id),
        p = map.pos(id);
      let y = p.y - b.h / 2 + G.PAD_Y;
      for (const r of b.rows) {
        add(r.font, r.muted ? C.muted : C.text, r.text, p.x + G.PAD_X, y + r.h / 2);
        y += r.h;
      }
      if (b.badge)
        add(G.F_BADGE, map.doc.nodes[id].fold ? C.accent : C.muted, b.badge, p.x + G.PAD_X, y + G.ROW_BADGE / 2);
    }
    ctx.textBaseline = 'middle';
    for (const [key, list] of runs) {
      const bar = key.lastIndexOf('|');
      G.setFont(ctx, key.slice(0, bar));
      ctx.fillStyle = key.slice(bar + 1);
      for (let i = 0; i < list.length; i += 3) ctx.fillText(list[i], list[i + 1], list[i + 2]);
    }
  }

  /** Cards too small to read: boxes with bars for their titles, or (at level 0) dots. */
  boxes(ids) {
    const { ctx, s, map, lod } = this;
    const C = map.colors;
    ctx.beginPath();
    for (const id of ids) {
      const p = map.pos(id);
      const b = map.size(id, false);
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
        const p = map.pos(id);
        const b = map.size(id, false);
        ctx.rect(p.x + G.PAD_X, p.y - 3, Math.max(4, b.w - 2 * G.PAD_X), 6);
      }
      ctx.fillStyle = C.bar;
      ctx.fill();
    }
  }

  /** Rings around the selected topics in the far views, drawn over the picture. */
  rings() {
    const { ctx, s, map } = this;
    if (!map.selection.size) return;
    ctx.beginPath();
    for (const id of map.selection) {
      if (!map.doc.node(id) || map.doc.hidden.has(id)) continue;
      const p = map.pos(id);
      const b = map.size(id, false);
      ctx.rect(p.x - 4 / s, p.y - b.h / 2 - 4 / s, b.w + 8 / s, b.h + 8 / s);
    }
    ctx.lineWidth = 2.5 / s;
    ctx.strokeStyle = map.colors.accent;
    ctx.stroke();
  }

  /** A dashed frame round the card that a drag would drop its topics on. */
  dropTarget(id) {
    const { ctx, s, map } = this;
    const n = map.doc.node(id);
    if (!n) return;
    const b = map.size(id, this.lod === 2);
    ctx.lineWidth = 3 / s;
    ctx.strokeStyle = map.colors.accent;
    ctx.setLineDash([6 / s, 4 / s]);
    ctx.strokeRect(num(n.x) - 4 / s, num(n.y) - b.h / 2 - 4 / s, b.w + 8 / s, b.h + 8 / s);
    ctx.setLineDash([]);
  }

  /** The band of a selection by rectangle, `g` its corners on screen (leaves the transform so). */
  band(g) {
    const { ctx, map } = this;
    ctx.setTransform(map.dpr, 0, 0, map.dpr, 0, 0);
    ctx.fillStyle = map.colors.band;
    ctx.strokeStyle = map.colors.accent;
    ctx.lineWidth = 1;
    const x = Math.min(g.x0, g.x1),
      y = Math.min(g.y0, g.y1);
    ctx.fillRect(x, y, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
    ctx.strokeRect(x + 0.5, y + 0.5, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
  }

  /** A link being drawn: from the middle of topic `from`'s card to world point `to`. */
  pendingLink(from, to) {
    const { ctx, s, map } = this;
    const p = map.pos(from);
    const b = map.size(from, this.lod === 2);
    ctx.beginPath();
    ctx.moveTo(p.x + b.w / 2, p.y);
    ctx.lineTo(to.x, to.y);
    ctx.strokeStyle = map.colors.accent;
    ctx.lineWidth = 2 / s;
    ctx.setLineDash([6 / s, 4 / s]);
    ctx.stroke();
    ctx.setLineDash([]);
  }
}
