// The open world in memory: the document as the back end stores it, indexes for drawing, and
// the undo history. Nodes are never changed in place: a change puts a new node object under
// its id, so old objects stay valid as "before" values for undo and as the saved base.
//
// Keys name what a change touches, as the save protocol does: `n:<id>` for a node and
// `m:<key>` for a top-level value.

import { newId } from './text.js';
import { treeIndex } from './tree.js';

const MERGE_MS = 1500;
const HISTORY = 300;

export const nodeKey = (id) => `n:${id}`;
export const metaKey = (k) => `m:${k}`;

export class WorldDoc {
  constructor(data) {
    this.data = normalise(data);
    this.undoStack = [];
    this.redoStack = [];
    this.listeners = new Set();
    this.rebuild();
  }

  get nodes() {
    return this.data.nodes;
  }
  node(id) {
    return Object.prototype.hasOwnProperty.call(this.data.nodes, id) ? this.data.nodes[id] : undefined;
  }
  get links() {
    return Array.isArray(this.data.links) ? this.data.links : [];
  }
  get name() {
    return typeof this.data.name === 'string' ? this.data.name : '';
  }
  /** The step that undo would take back now (null when there is none). */
  get lastStep() {
    return this.undoStack[this.undoStack.length - 1] ?? null;
  }
  /** The number of topics: every node but the root (each has its entry in the parent index). */
  get topicCount() {
    return this.parents.size;
  }

  /**
   * Listens for changes: fn({changes: [{key, before}], structural, source}); `source` is
   * "local", "undo", "redo" or "remote". Returns the unsubscribe.
   */
  onChange(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** The current value under a key (undefined when absent). */
  get(key) {
    return key.startsWith('n:') ? this.node(key.slice(2)) : this.data[key.slice(2)];
  }

  /** Sets a key without history; used by undo and by taking in the back end's version. */
  put(key, value) {
    if (key.startsWith('n:')) {
      const id = key.slice(2);
      if (value === undefined || value === null) delete this.data.nodes[id];
      else this.data.nodes[id] = value;
    } else {
      const k = key.slice(2);
      if (value === undefined || value === null) delete this.data[k];
      else this.data[k] = value;
    }
  }

  /**
   * Applies a list of [key, value] changes as one undoable step. `merge` names a kind of
   * change (such as typing into one title) whose quick repetitions become one step.
   */
  apply(changes, { label = '', merge = null, source = 'local' } = {}) {
    if (!changes.length) return;
    if (this.gathering) return this.gather(changes);
    const step = { label, merge, at: Date.now(), changes: [] };
    for (const [key, value] of changes) {
      const before = this.get(key);
      this.put(key, value);
      step.changes.push({ key, before, after: value === null ? undefined : value });
    }
    this.record(step);
    this.emit(
      step.changes.map(({ key, before }) => ({ key, before })),
      source,
    );
  }

  /**
   * Runs `fn`, gathering every change it applies into one undo step named `label`; listeners
   * hear of them once, when `fn` has returned. The indexes follow each change meanwhile, so
   * `fn` can build on what it has just added. Nothing is recorded when `fn` changes nothing;
   * when `fn` throws, what it had changed is put back. Returns what `fn` returns.
   */
  batch(label, fn) {
    if (this.gathering) return fn();
    const gathered = (this.gathering = new Map());
    let out;
    try {
      out = fn();
    } catch (e) {
      for (const c of [...gathered.values()].reverse()) this.put(c.key, c.before);
      this.rebuild();
      throw e;
    } finally {
      this.gathering = null;
    }
    const changes = [...gathered.values()].filter((c) => c.before !== c.after);
    if (!changes.length) return out;
    this.record({ label, merge: null, at: Date.now(), changes });
    this.emit(
      changes.map(({ key, before }) => ({ key, before })),
      'local',
    );
    return out;
  }

  gather(changes) {
    let reshaped = false;
    for (const [key, value] of changes) {
      const before = this.get(key);
      this.put(key, value);
      const after = value === null ? undefined : value;
      const c = this.gathering.get(key);
      if (c) c.after = after;
      else this.gathering.set(key, { key, before, after });
      reshaped ||= this.reshapes(key, before);
    }
    if (reshaped) this.rebuild();
  }

  record(step) {
    const last = this.undoStack[this.undoStack.length - 1];
    if (step.merge && last && last.merge === step.merge && step.at - last.at < MERGE_MS && covers(last, step)) {
      for (const c of step.changes) last.changes.find((x) => x.key === c.key).after = c.after;
      last.at = step.at;
    } else {
      this.undoStack.push(step);
      if (this.undoStack.length > HISTORY) this.undoStack.shift();
    }
    this.redoStack.length = 0;
  }

  /**
   * Folds a change into the last undo step when that step already touches the key (naming a
   * topic just made is part of making it). False when there is no such step.
   */
  amend(key, value) {
    const last = this.undoStack[this.undoStack.length - 1];
    const c = last && last.changes.find((x) => x.key === key);
    if (!c || this.redoStack.length) return false;
    const before = this.get(key);
    this.put(key, value);
    c.after = value;
    last.at = Date.now();
    this.emit([{ key, before }], 'local');
    return true;
  }

  /**
   * Applies changes that follow from the last step (cards moved aside for one that grew in it)
   * as part of that step, undone and redone with it; they make a step of their own when there
   * is none to join.
   */
  follow(changes, label) {
    const last = this.lastStep;
    if (!last || this.redoStack.length) return this.apply(changes, { label });
    const had = new Map(last.changes.map((c) => [c.key, c]));
    const heard = [];
    for (const [key, value] of changes) {
      const before = this.get(key);
      this.put(key, value);
      const after = value === null ? undefined : value;
      const c = had.get(key);
      if (c) c.after = after;
      else last.changes.push({ key, before, after });
      heard.push({ key, before });
    }
    this.emit(heard, 'local');
  }

  canUndo() {
    return this.undoStack.length > 0;
  }
  canRedo() {
    return this.redoStack.length > 0;
  }

  /**
   * Takes back the last step. A step that would no longer leave a whole tree (another window
   * moved a topic under one this step moves, or put a topic under one it removes) is dropped
   * instead and returned as {refused: step}.
   */
  undo() {
    const step = this.undoStack.pop();
    if (!step) return null;
    if (!this.keepsTree(step.changes, 'before')) return { refused: step };
    const changes = [];
    for (const c of [...step.changes].reverse()) {
      changes.push({ key: c.key, before: this.get(c.key) });
      this.put(c.key, c.before);
    }
    this.redoStack.push(step);
    this.emit(changes, 'undo');
    return step;
  }

  /** Makes a taken-back step again; refused as undo() is. */
  redo() {
    const step = this.redoStack.pop();
    if (!step) return null;
    if (!this.keepsTree(step.changes, 'after')) return { refused: step };
    const changes = [];
    for (const c of step.changes) {
      changes.push({ key: c.key, before: this.get(c.key) });
      this.put(c.key, c.after);
    }
    this.undoStack.push(step);
    this.emit(changes, 'redo');
    return step;
  }

  /**
   * Whether putting the `side` ("before" or "after") values of `changes` in place keeps the
   * tree whole: no topic ends up below itself, and none goes away while a child of it stays.
   */
  keepsTree(changes, side) {
    const next = new Map();
    for (const c of changes) if (c.key.startsWith('n:')) next.set(c.key.slice(2), c[side]);
    const up = (id) => {
      if (!next.has(id)) return this.parentOf(id);
      const p = next.get(id)?.parent;
      return typeof p === 'string' && p !== id && (p in this.data.nodes || next.get(p)) ? p : 'root';
    };
    for (const [id, n] of next) {
      if (!n) {
        if (this.kids(id).some((k) => (next.has(k) ? next.get(k)?.parent === id : true))) return false;
        continue;
      }
      const seen = new Set();
      for (let cur = id; cur && cur !== 'root'; cur = up(cur)) {
        if (seen.has(cur)) return false;
        seen.add(cur);
      }
    }
    return true;
  }

  /**
   * Takes over the history that this page kept of the same world while another one was open.
   * Steps touching a value that changed elsewhere meanwhile are dropped (with the steps to
   * redo, which start from the values as they were).
   */
  adopt({ undo, redo }) {
    const expected = new Map();
    for (const s of undo) for (const c of s.changes) expected.set(c.key, c.after);
    const stale = new Set(
      [...expected].filter(([k, v]) => JSON.stringify(this.get(k)) !== JSON.stringify(v)).map(([k]) => k),
    );
    this.undoStack = undo.filter((s) => !s.changes.some((c) => stale.has(c.key)));
    this.redoStack = stale.size ? [] : redo;
  }

  /** Drops history steps that touch any of `keys` (their "before" is no longer true). */
  forget(keys) {
    const hit = (s) => s.changes.some((c) => keys.has(c.key));
    this.undoStack = this.undoStack.filter((s) => !hit(s));
    this.redoStack = this.redoStack.filter((s) => !hit(s));
  }

  /** Rewrites the values of `key` throughout the history with `fn`. */
  rebase(key, fn) {
    for (const s of [...this.undoStack, ...this.redoStack]) {
      for (const c of s.changes) {
        if (c.key !== key) continue;
        c.before = fn(c.before);
        c.after = fn(c.after);
      }
    }
  }

  /** Keys that the undo history mentions. */
  historyKeys() {
    const out = new Set();
    for (const s of [...this.undoStack, ...this.redoStack]) for (const c of s.changes) out.add(c.key);
    return out;
  }

  emit(changes, source) {
    const structural = changes.some((c) => this.reshapes(c.key, c.before));
    if (structural) this.rebuild();
    for (const fn of this.listeners) fn({ changes, structural, source });
  }

  /**
   * True when a change moves or adds something (a topic appears or goes, or its parent,
   * place or folding changes, or the links change); a new title or post does not, and
   * saves rebuilding the indexes of a large world on every key press.
   */
  reshapes(key, before) {
    if (key === 'm:links') return true;
    if (!key.startsWith('n:')) return false;
    const after = this.get(key);
    if (!before || !after) return true;
    return (
      before.parent !== after.parent || before.x !== after.x || before.y !== after.y || !before.fold !== !after.fold
    );
  }

  /** Tells listeners that the back end's version replaced parts of the document. */
  changedRemotely() {
    this.rebuild();
    for (const fn of this.listeners) fn({ changes: [], structural: true, source: 'remote' });
  }

  /** Rebuilds the children index and the set of topics hidden under folded ones. */
  rebuild() {
    Object.assign(this, treeIndex(this.data.nodes));
  }

  kids(id) {
    return this.children.get(id) || [];
  }

  parentOf(id) {
    return this.parents.get(id) ?? null;
  }

  /** The id and all ids below it. */
  subtree(id) {
    const out = [];
    const stack = [id];
    const seen = new Set();
    while (stack.length) {
      const cur = stack.pop();
      if (seen.has(cur)) continue;
      seen.add(cur);
      out.push(cur);
      stack.push(...this.kids(cur));
    }
    return out;
  }

  isBelow(id, ancestor) {
    for (let cur = id, i = 0; cur && i < 100000; i++) {
      if (cur === ancestor) return true;
      cur = this.parentOf(cur);
    }
    return false;
  }

  /** Titles from the root down to the topic. */
  path(id) {
    const out = [];
    for (let cur = id, i = 0; cur && i < 1000; i++, cur = this.parentOf(cur)) out.unshift(cur);
    return out;
  }

  freshId() {
    return newId((id) => id in this.data.nodes);
  }

  // ---- edits built on apply ----

  /** Replaces a node by a changed copy; `fn` edits the copy. */
  editNode(id, fn, opts = {}) {
    const old = this.node(id);
    if (!old) return;
    const n = structuredClone(old);
    fn(n);
    n.updated = Date.now();
    this.apply([[nodeKey(id), n]], opts);
  }

  addNode(parent, fields, opts = {}) {
    const id = this.freshId();
    const now = Date.now();
    const n = { id, parent, title: '', x: 0, y: 0, ...fields, created: now, updated: now };
    const changes = [[nodeKey(id), n]];
    // A new topic is never made out of sight: a folded parent opens in the same step.
    const p = this.node(parent);
    if (p && p.fold) {
      const { fold, ...open } = p;
      changes.unshift([nodeKey(parent), open]);
    }
    this.apply(changes, { label: 'トピックを追加', ...opts });
    return id;
  }

  /** Removes topics with everything below them and the links that touch them. */
  removeTopics(ids) {
    const gone = new Set();
    for (const id of ids) if (id !== 'root' && this.node(id)) for (const d of this.subtree(id)) gone.add(d);
    if (!gone.size) return 0;
    const changes = [...gone].map((id) => [nodeKey(id), null]);
    const links = this.links.filter((l) => !(l && (gone.has(l.a) || gone.has(l.b))));
    if (links.length !== this.links.length) changes.push([metaKey('links'), links]);
    this.apply(changes, { label: 'トピックを削除' });
    return gone.size;
  }

  /**
   * Changes a value outside the undo history (a record kept beside the user's edits, such as
   * what was studied): `fn` makes the new value from an old one, and every step of the history
   * gets the change too, so that no undo or redo takes it back. The saver sends it as usual.
   */
  keepAside(key, fn) {
    const before = this.get(key);
    this.rebase(key, (v) => (v ? fn(v) : v));
    this.put(key, fn(before));
    this.emit([{ key, before }], 'local');
  }

  setMeta(key, value, opts = {}) {
    this.apply([[metaKey(key), value]], opts);
  }
}

/**
 * Where post `p`, as it was seen, is in `posts` now: the same post, else an equal one, else the
 * one with its time and author (it may have been starred or edited meanwhile); -1 when it is
 * gone.
 */
export function findPost(posts, p) {
  const same = posts.indexOf(p);
  if (same >= 0) return same;
  const text = JSON.stringify(p);
  const i = posts.findIndex((q) => JSON.stringify(q) === text);
  return i >= 0 ? i : posts.findIndex((q) => q && q.at === p.at && q.by === p.by);
}

/** True when step `a` touches every key that step `b` touches. */
function covers(a, b) {
  const keys = new Set(a.changes.map((c) => c.key));
  return b.changes.every((c) => keys.has(c.key));
}

/** Gives a document the shape the client relies on; touches only what is missing. */
export function normalise(data) {
  const d = data && typeof data === 'object' && !Array.isArray(data) ? data : {};
  if (!d.nodes || typeof d.nodes !== 'object' || Array.isArray(d.nodes)) d.nodes = {};
  if (!d.nodes.root) d.nodes.root = { id: 'root', parent: null, title: 'はじまり', x: 0, y: 0 };
  return d;
}
