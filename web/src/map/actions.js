// Edits of the map's shape: new topics in free space, moving and re-parenting subtrees, the
// tidy layout, folding and links, and room made for cards that arrive or grow (room.js). Each
// is one undoable step of the document.

import { nodeKey, metaKey } from '../doc.js';
import { num } from '../text.js';
import { badges, measure } from './geometry.js';
import { roomFor } from './room.js';

const GAP_X = 56;
const GAP_Y = 14;

export class MapActions {
  constructor(view) {
    this.view = view;
  }
  get doc() {
    return this.view.doc;
  }

  /** Adds a child below the last one; returns its id. */
  addChild(pid) {
    const doc = this.doc;
    const p = doc.node(pid);
    if (!p) return null;
    const changes = [];
    if (p.fold) changes.push([nodeKey(pid), strip({ ...p, fold: undefined })]);
    const kids = doc.kids(pid);
    const pb = this.view.box(pid);
    let x = num(p.x) + pb.w + GAP_X;
    let y = num(p.y);
    if (kids.length) {
      const low = this.lowest(kids);
      x = num(doc.node(low.id).x);
      y = low.bottom + GAP_Y + 17;
    }
    const id = doc.freshId();
    const now = Date.now();
    changes.push([nodeKey(id), { id, parent: pid, title: '', x, y, created: now, updated: now }]);
    doc.apply(changes, { label: 'トピックを追加' });
    return id;
  }

  /** Adds a sibling right below a topic, moving later siblings down to make room. */
  addSibling(id) {
    const doc = this.doc;
    if (id === 'root') return this.addChild('root');
    const n = doc.node(id);
    const pid = doc.parentOf(id);
    const bottom = this.bottomOf(id);
    const y = bottom + GAP_Y + 17;
    const room = 17 * 2 + GAP_Y;
    const changes = [];
    for (const sib of doc.kids(pid)) {
      if (sib === id || num(doc.node(sib).y) <= num(n.y)) continue;
      for (const d of doc.subtree(sib)) {
        const dn = doc.node(d);
        changes.push([nodeKey(d), { ...dn, y: num(dn.y) + room }]);
      }
    }
    const nid = doc.freshId();
    const now = Date.now();
    changes.push([nodeKey(nid), { id: nid, parent: pid, title: '', x: num(n.x), y, created: now, updated: now }]);
    doc.apply(changes, { label: 'トピックを追加' });
    return nid;
  }

  /**
   * The lowest edge of a topic with everything below it, folded away or not: what is placed
   * below it stays clear of it when it is unfolded. Cards not measured yet count with their
   * guessed size, as measuring a large subtree would take long.
   */
  bottomOf(id) {
    let max = -Infinity;
    for (const d of this.doc.subtree(id)) {
      const n = this.doc.node(d);
      max = Math.max(max, num(n.y) + this.view.size(d, false).h / 2);
    }
    return max;
  }

  /** Of sibling topics, the one whose subtree reaches lowest, with that bottom edge. */
  lowest(ids) {
    let best = { id: ids[0], bottom: -Infinity };
    for (const id of ids) {
      const bottom = this.bottomOf(id);
      if (bottom > best.bottom) best = { id, bottom };
    }
    return best;
  }

  /** Moves subtrees by a distance, or puts them under `target` when one is given. */
  drop(tops, set, dx, dy, target) {
    const doc = this.doc;
    if (target) return this.reparent(tops, target);
    const changes = [];
    for (const id of set) {
      const n = doc.node(id);
      if (n)
        changes.push([nodeKey(id), { ...n, x: round(num(n.x) + dx), y: round(num(n.y) + dy), updated: Date.now() }]);
    }
    doc.apply(changes, { label: '移動' });
  }

  /** Puts topics under a new parent, placed after its last child. Returns how many moved. */
  reparent(ids, target) {
    const doc = this.doc;
    const tn = doc.node(target);
    if (!tn) return 0;
    const changes = [];
    const moved = ids.filter((id) => id !== 'root' && id !== target && !doc.isBelow(target, id));
    if (!moved.length) return 0;
    const tb = this.view.box(target);
    const others = doc.kids(target).filter((k) => !moved.includes(k));
    let x = num(tn.x) + tb.w + GAP_X;
    let y = num(tn.y);
    if (others.length) {
      const low = this.lowest(others);
      x = num(doc.node(low.id).x);
      y = low.bottom + GAP_Y;
    } else y -= 17;
    for (const id of moved) {
      const n = doc.node(id);
      const h = this.view.size(id, true).h;
      const ny = y + h / 2;
      const dx = x - num(n.x),
        dy = ny - num(n.y);
      for (const d of doc.subtree(id)) {
        const dn = d === id ? { ...n, parent: target } : doc.node(d);
        changes.push([nodeKey(d), { ...dn, x: round(num(dn.x) + dx), y: round(num(dn.y) + dy), updated: Date.now() }]);
      }
      y = this.bottomOf(id) + dy + GAP_Y;
    }
    if (tn.fold) changes.push([nodeKey(target), strip({ ...tn, fold: undefined })]);
    doc.apply(changes, { label: '付け替え' });
    return moved.length;
  }

  /**
   * Lays out a subtree from left to right: each topic's children in a column to its right,
   * stacked without overlap and centred on their parent. The topic itself stays where it is.
   */
  tidy(rootId) {
    const doc = this.doc;
    if (!doc.node(rootId)) return;
    const heights = new Map();
    const kidsOf = (id) => (doc.node(id).fold ? [] : doc.kids(id));
    // Subtree heights, computed bottom-up without recursion (trees may be deep).
    const order = [];
    const stack = [rootId];
    while (stack.length) {
      const id = stack.pop();
      order.push(id);
      stack.push(...kidsOf(id));
    }
    for (let i = order.length - 1; i >= 0; i--) {
      const id = order[i];
      const kids = kidsOf(id);
      const own = this.view.size(id, true).h;
      const sum = kids.reduce((s, k) => s + heights.get(k), 0) + Math.max(0, kids.length - 1) * GAP_Y;
      heights.set(id, Math.max(own, sum));
    }
    const changes = [];
    const place = [[rootId, num(doc.node(rootId).x), num(doc.node(rootId).y)]];
    while (place.length) {
      const [id, x, y] = place.pop();
      const n = doc.node(id);
      if (id !== rootId && (round(x) !== num(n.x) || round(y) !== num(n.y))) {
        const dx = round(x) - num(n.x),
          dy = round(y) - num(n.y);
        changes.push([nodeKey(id), { ...n, x: round(x), y: round(y) }]);
        // Folded topics keep their hidden subtree in the same place relative to them.
        if (n.fold)
          for (const d of doc.subtree(id).slice(1)) {
            const dn = doc.node(d);
            changes.push([nodeKey(d), { ...dn, x: num(dn.x) + dx, y: num(dn.y) + dy }]);
          }
      }
      const kids = [...kidsOf(id)].sort((a, b) => num(doc.node(a).y) - num(doc.node(b).y));
      if (!kids.length) continue;
      const cx = x + this.view.size(id, true).w + GAP_X;
      const total = kids.reduce((s, k) => s + heights.get(k), 0) + (kids.length - 1) * GAP_Y;
      let top = y - total / 2;
      for (const k of kids) {
        const hk = heights.get(k);
        place.push([k, cx, top + hk / 2]);
        top += hk + GAP_Y;
      }
    }
    // The branch laid out afresh may now reach into its neighbours: they move aside.
    doc.batch('整える', () => {
      doc.apply(changes);
      this.doc.apply(this.room(changes.map(([key]) => key.slice(2))));
    });
  }

  /** The changes that move other branches aside for cards `ids` (room.js). */
  room(ids) {
    const doc = this.doc;
    return roomFor(doc, (id) => this.view.size(id, true), ids).map(([id, d]) => {
      const n = doc.node(id);
      return [nodeKey(id), { ...n, y: round(num(n.y) + d) }];
    });
  }

  /**
   * After a change made on this page: when it brought cards or made them larger, the branches
   * they now overlap move aside, in the same undo step.
   */
  changed(changes) {
    const moves = this.room(this.grownBy(changes));
    if (moves.length) this.doc.follow(moves, '場所を空ける');
  }

  /** Of the topics that `changes` touched, those whose card is new or larger than before. */
  grownBy(changes) {
    const doc = this.doc;
    const out = [];
    for (const { key, before } of changes) {
      const id = key.startsWith('n:') ? key.slice(2) : null;
      const n = id && doc.node(id);
      if (!n || doc.hidden.has(id)) continue;
      if (!before) {
        out.push(id);
        continue;
      }
      // Only the title, the badges and folding change a card's size.
      if (before.title === n.title && !before.fold === !n.fold && badges(before, 0) === badges(n, 0)) continue;
      const was = measure(this.view.ctx, before, before.fold ? this.view.cards.foldedCount(id) : 0);
      const now = this.view.box(id);
      if (now.h > was.h || now.w > was.w) out.push(id);
    }
    return out;
  }

  /** What deleting topics `ids` takes with them: {topics, posts} counted over their subtrees. */
  reach(ids) {
    const gone = new Set(ids.flatMap((id) => this.doc.subtree(id)));
    let posts = 0;
    for (const id of gone) posts += Array.isArray(this.doc.node(id)?.posts) ? this.doc.node(id).posts.length : 0;
    return { topics: gone.size, posts };
  }

  /**
   * Where the selection goes once topics `ids` are deleted: the sibling below the first of them,
   * else the lowest one above, else nothing (never the parent, which the next key would delete).
   */
  siblingAfter(ids) {
    const doc = this.doc;
    const gone = new Set(ids.flatMap((id) => doc.subtree(id)));
    const y = (k) => num(doc.node(k).y);
    const sibs = doc
      .kids(doc.parentOf(ids[0]))
      .filter((k) => !gone.has(k))
      .sort((a, b) => y(a) - y(b));
    return sibs.find((k) => y(k) > y(ids[0])) || sibs[sibs.length - 1] || null;
  }

  toggleFold(id) {
    const n = this.doc.node(id);
    if (!n || !this.doc.kids(id).length) return;
    this.doc.apply([[nodeKey(id), n.fold ? strip({ ...n, fold: undefined }) : { ...n, fold: true }]], {
      label: n.fold ? '広げる' : '畳む',
    });
  }

  /** Unfolds every folded topic above `id`, so that it shows. */
  unfoldTo(id) {
    const changes = [];
    for (let p = this.doc.parentOf(id); p; p = this.doc.parentOf(p)) {
      const n = this.doc.node(p);
      if (n.fold) changes.push([nodeKey(p), strip({ ...n, fold: undefined })]);
    }
    if (changes.length) this.doc.apply(changes, { label: '広げる' });
  }

  addLink(a, b) {
    const links = this.doc.links;
    const i = links.findIndex((l) => l && ((l.a === a && l.b === b) || (l.a === b && l.b === a)));
    if (i >= 0) return i;
    this.doc.apply([[metaKey('links'), [...links, { a, b }]]], { label: 'つながりを追加' });
    return this.doc.links.length - 1;
  }

  setLinkKind(i, derive) {
    const links = [...this.doc.links];
    if (!links[i]) return;
    const l = { ...links[i] };
    if (derive) l.kind = 'derive';
    else delete l.kind;
    links[i] = l;
    this.doc.apply([[metaKey('links'), links]], { label: 'つながりの種類' });
  }

  flipLink(i) {
    const links = [...this.doc.links];
    if (!links[i]) return;
    links[i] = { ...links[i], a: links[i].b, b: links[i].a };
    this.doc.apply([[metaKey('links'), links]], { label: '向きを変える' });
  }

  removeLink(i) {
    const links = this.doc.links.filter((_, j) => j !== i);
    this.doc.apply([[metaKey('links'), links]], { label: 'つながりを削除' });
  }
}

function strip(n) {
  const o = { ...n };
  for (const k of Object.keys(o)) if (o[k] === undefined) delete o[k];
  return o;
}
function round(v) {
  return Math.round(v * 10) / 10;
}
