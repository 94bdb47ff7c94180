// Pointer, wheel and keys on the map. A press on a card selects it (with Shift, Ctrl or ⌘ it
// is added to the selection or taken out) and starts a drag of the selected topics, which the
// `drop` hook applies, or a pan on a map without that hook; a press on a link selects the
// link; with Shift on empty ground, it starts a band that selects the cards it holds; else it
// pans, and a click without moving clears the selection. A double click asks to edit a card,
// or for a new topic on empty ground. While a link is being drawn (`map.linkFrom`), the next
// click ends it. The wheel pans, and zooms with Ctrl or ⌘; a trackpad's pinch comes as a
// wheel with Ctrl, in small steps that count more.
//
// `map` is the MapView driven: its camera moves, hit tests, selection, hooks and drawing.

import { composing } from '../ime.js';
import { num } from '../text.js';

export class MapInput {
  constructor(map) {
    this.map = map;
    // The gesture under way: {kind: 'pan' | 'drag' | 'band', ...}, or null.
    this.gesture = null;
    // The card that a drag under way would drop its topics on.
    this.hoverTarget = null;
    // The last point of the pointer over the map, or null once it left.
    this.pointer = null;
    const c = map.canvas;
    c.addEventListener('pointerdown', (e) => this.down(e));
    c.addEventListener('pointermove', (e) => this.move(e));
    c.addEventListener('pointerup', (e) => this.up(e));
    c.addEventListener('pointercancel', () => this.cancel());
    c.addEventListener('pointerleave', () => {
      this.pointer = null;
      if (map.linkFrom) map.draw();
    });
    c.addEventListener('dblclick', (e) => this.dbl(e));
    c.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    c.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  /** The drag under way once it has moved (its topics then follow the pointer), or null. */
  drag() {
    const g = this.gesture;
    return g && g.kind === 'drag' && g.moved ? g : null;
  }

  local(e) {
    const r = this.map.canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  down(e) {
    if (e.button !== 0 && e.button !== 1) return;
    const map = this.map;
    map.host.focus({ preventScroll: true });
    map.hooks.commitEdit?.();
    const p = this.local(e);
    const id = e.button === 0 ? map.pick(p.x, p.y) : null;
    if (map.linkFrom) {
      const from = map.linkFrom;
      map.linkFrom = null;
      // The hook hears of a click beside any topic too (null): the drawing of a link ends.
      map.hooks.link(from, id && id !== from && map.doc.node(from) ? id : null);
      map.draw();
      return;
    }
    map.canvas.setPointerCapture(e.pointerId);
    const extend = e.shiftKey || e.ctrlKey || e.metaKey;
    if (id) {
      if (extend) {
        const ids = new Set(map.selection);
        if (ids.has(id)) ids.delete(id);
        else ids.add(id);
        map.select([...ids], ids.has(id) ? id : null);
      } else if (!map.selection.has(id)) map.select([id]);
      else if (map.primary !== id) map.select([...map.selection], id);
      // A map that only shows pans where another would drag (a pan that keeps the selection).
      this.gesture = map.hooks.drop
        ? { kind: 'drag', x0: p.x, y0: p.y, moved: false, dx: 0, dy: 0, id }
        : { kind: 'pan', x: p.x, y: p.y, x0: p.x, y0: p.y, moved: true };
      return;
    }
    const li = e.button === 0 ? map.pickLink(p.x, p.y) : -1;
    if (li >= 0) {
      map.selectLink(li);
      this.gesture = null;
      return;
    }
    if (e.shiftKey && e.button === 0) {
      this.gesture = { kind: 'band', x0: p.x, y0: p.y, x1: p.x, y1: p.y, base: new Set(map.selection) };
      return;
    }
    this.gesture = { kind: 'pan', x: p.x, y: p.y, x0: p.x, y0: p.y, moved: false };
    map.canvas.classList.add('panning');
  }

  move(e) {
    const map = this.map;
    const p = this.local(e);
    this.pointer = p;
    if (map.linkFrom) return map.draw();
    const g = this.gesture;
    if (!g) return;
    if (g.kind === 'pan') {
      if (Math.hypot(p.x - g.x0, p.y - g.y0) > 3) g.moved = true;
      map.panBy(p.x - g.x, p.y - g.y);
      g.x = p.x;
      g.y = p.y;
    } else if (g.kind === 'band') {
      g.x1 = p.x;
      g.y1 = p.y;
      map.draw();
    } else if (g.kind === 'drag') {
      if (!g.moved && Math.hypot(p.x - g.x0, p.y - g.y0) < 4) return;
      if (!g.moved) {
        g.moved = true;
        g.tops = map.topSelected().filter((id) => id !== 'root' || map.selection.size === 1);
        g.set = new Set(g.tops.flatMap((id) => map.doc.subtree(id)));
      }
      g.dx = (p.x - g.x0) / map.s;
      g.dy = (p.y - g.y0) / map.s;
      const t = map.pick(p.x, p.y, g.set);
      this.hoverTarget = t && !g.tops.includes('root') ? t : null;
      map.draw();
    }
  }

  up(e) {
    const map = this.map;
    const g = this.gesture;
    this.gesture = null;
    map.canvas.classList.remove('panning');
    if (!g) return;
    if (g.kind === 'pan' && !g.moved && !(e.shiftKey || e.ctrlKey || e.metaKey)) {
      if (map.selection.size || map.selectedLink >= 0) {
        map.selectLink(-1, true);
        map.select([]);
      }
    } else if (g.kind === 'band') {
      const a = map.toWorld(Math.min(g.x0, g.x1), Math.min(g.y0, g.y1));
      const b = map.toWorld(Math.max(g.x0, g.x1), Math.max(g.y0, g.y1));
      const ids = new Set(g.base);
      for (const id of map.query(a.x, a.y, b.x, b.y)) {
        const n = map.doc.nodes[id];
        if (num(n.x) >= a.x && num(n.x) <= b.x && num(n.y) >= a.y && num(n.y) <= b.y) ids.add(id);
      }
      map.select([...ids]);
    } else if (g.kind === 'drag' && g.moved) {
      const target = this.hoverTarget;
      this.hoverTarget = null;
      map.hooks.drop(g.tops, g.set, g.dx, g.dy, target);
    }
    map.draw();
  }

  cancel() {
    this.gesture = null;
    this.hoverTarget = null;
    this.map.canvas.classList.remove('panning');
    this.map.draw();
  }

  dbl(e) {
    const map = this.map;
    const p = this.local(e);
    const id = map.pick(p.x, p.y);
    if (id) map.hooks.editTitle?.(id);
    else map.hooks.dblEmpty?.(map.toWorld(p.x, p.y));
  }

  wheel(e) {
    e.preventDefault();
    const map = this.map;
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? map.height : 1;
    const dx = e.deltaX * unit,
      dy = e.deltaY * unit;
    if (e.ctrlKey || e.metaKey) {
      const p = this.local(e);
      map.zoomAt(p.x, p.y, Math.exp(-dy * 0.0025 * (e.ctrlKey && Math.abs(dy) < 50 ? 4 : 1)));
    } else if (e.shiftKey && !dx) map.panBy(-dy, 0);
    else map.panBy(-dx, -dy);
  }

  /** Keys for the view itself; true when the key was taken. */
  viewKey(e) {
    if (composing(e)) return false;
    const map = this.map;
    const step = e.shiftKey ? 240 : 80;
    switch (e.key) {
      case '+':
      case '=':
        map.zoomAt(map.width / 2, map.height / 2, 1.2);
        return true;
      case '-':
      case '_':
        map.zoomAt(map.width / 2, map.height / 2, 1 / 1.2);
        return true;
      case '0':
        map.fit();
        return true;
      case 'PageUp':
        map.panBy(0, map.height * 0.8);
        return true;
      case 'PageDown':
        map.panBy(0, -map.height * 0.8);
        return true;
    }
    if (!map.selection.size && e.key.startsWith('Arrow')) {
      const d = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] }[e.key];
      map.panBy(d[0], d[1]);
      return true;
    }
    return false;
  }
}
