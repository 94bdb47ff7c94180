// Saving without a save button. Every change marks its key (a topic or a top-level value)
// as unsaved; half a second after the last change the unsaved keys go to the back end as one
// patch with the revision they were made against (`base`). Patches leave one at a time, in
// order.
//
// For every unsaved key the saver remembers the back end's value that the change was made
// from (its "base value"). When the back end refuses a patch (409) or reports a newer
// revision, the world is fetched again and compared key by key: keys this page did not touch
// take the back end's version; touched keys whose back-end value is still the base value keep
// this page's version and are sent again; touched keys that both sides changed are conflicts,
// held back until the user decides. Nothing typed is ever dropped.

import * as api from './api.js';
import { normalise } from './doc.js';
import { mergeMeta } from './merge.js';

const DEBOUNCE_MS = 500;
const POLL_MS = 4000;
const BACKOFF = [1000, 2000, 5000, 10000, 20000, 30000];

export class Saver {
  /**
   * `hooks.state(state, detail)` hears every change of the visible state ("saved", "saving",
   * "offline", "error", "conflict"); `hooks.conflicts(list)` gets clashing keys, each
   * {key, base, mine, theirs}; `hooks.remote()` runs after the back end's version was taken in;
   * `hooks.missing()` resolves to true when the world has gone from the back end;
   * `hooks.heard(answer, fetched)` gets each answer of the look for newer revisions (`fetched`:
   * the newer revision it told of was taken in).
   */
  constructor(doc, world, rev, hooks) {
    this.doc = doc;
    this.world = world;
    this.rev = rev;
    this.hooks = hooks;
    this.shadow = new Map();
    this.pending = new Set();
    // Clashing keys waiting for the user's decision, each with the value both sides started from.
    this.held = new Map();
    this.inflight = null;
    this.refreshing = null;
    this.timer = null;
    this.failures = 0;
    this.failedSends = 0; // only ever grows
    this.state = 'saved';
    this.detail = '';
    this.closed = false;
    this.unlisten = doc.onChange((e) => this.noted(e));
    this.poller = setInterval(() => this.poll(), POLL_MS);
  }

  close() {
    this.closed = true;
    this.unlisten();
    clearInterval(this.poller);
    clearTimeout(this.timer);
  }

  /** True while something of this page is not yet stored by the back end. */
  get unsaved() {
    return this.pending.size > 0 || this.held.size > 0 || !!this.inflight;
  }

  noted({ changes, source }) {
    if (source === 'remote') return;
    for (const { key, before } of changes) {
      if (!this.shadow.has(key)) this.shadow.set(key, before);
      this.pending.add(key);
      // Back to exactly what the back end holds (an undo, say): nothing to send.
      if (this.doc.get(key) === this.shadow.get(key) && !this.sending(key)) {
        this.pending.delete(key);
        this.shadow.delete(key);
      }
    }
    this.schedule(DEBOUNCE_MS);
    this.stash();
  }

  /** True when nothing of this page's value of `key` waits: it is the back end's. */
  stored(key) {
    return !this.pending.has(key) && !this.held.has(key) && !this.sending(key);
  }

  sending(key) {
    return !!this.inflight && this.inflight.values.has(key);
  }

  schedule(ms) {
    clearTimeout(this.timer);
    if (this.closed) return;
    this.timer = setTimeout(() => this.flush(), ms);
    this.show();
  }

  /** Sends what is unsaved now, without waiting for the pause. */
  async flush() {
    clearTimeout(this.timer);
    if (this.closed || this.inflight || this.refreshing) return;
    const keys = [...this.pending].filter((k) => !this.held.has(k));
    if (!keys.length) return this.show();
    const body = { base: this.rev, nodes: {}, meta: {} };
    const values = new Map();
    for (const key of keys) {
      const v = this.doc.get(key);
      values.set(key, v);
      if (key.startsWith('n:')) body.nodes[key.slice(2)] = v === undefined ? null : v;
      else body.meta[key.slice(2)] = v === undefined ? null : v;
      this.pending.delete(key);
    }
    this.inflight = { values };
    this.show();
    const reply = (await api.post('/api/data/patch', body, this.world)).expect((b) => Number.isInteger(b.rev));
    this.inflight = null;
    // Another world opened meanwhile: what was stored after all leaves this world's stash.
    if (this.closed) return reply.ok && unstash(this.world, values);
    if (reply.ok) {
      this.failures = 0;
      /** When this page last had something stored (the world's last change, as far as it knows). */
      this.savedAt = Date.now();
      this.acknowledge(values);
      // A merged save sits on saves that this page has not seen: its copy stays as old as the
      // revision that the patch was made against until the world has been fetched again.
      if (reply.body.merged) await this.refresh();
      else this.rev = reply.body.rev;
    } else if (reply.status === 409) {
      for (const key of values.keys()) this.pending.add(key);
      // Without the back end's version the clash cannot be sorted out: try again later.
      const fetched = await this.refresh();
      if (fetched && !fetched.ok) return this.retryLater(fetched);
      this.failures = 0;
    } else {
      for (const key of values.keys()) this.pending.add(key);
      return this.retryLater(reply);
    }
    if ([...this.pending].some((k) => !this.held.has(k))) this.schedule(0);
    else this.show();
    this.stash();
  }

  /** Shows why nothing could be stored and tries again after a growing pause. */
  retryLater(reply) {
    clearTimeout(this.timer);
    this.failures++;
    this.failedSends++;
    this.state = reply.offline ? 'offline' : 'error';
    this.detail = reply.error;
    this.show();
    this.stash();
    this.timer = setTimeout(() => this.flush(), BACKOFF[Math.min(this.failures - 1, BACKOFF.length - 1)]);
  }

  /** The back end now holds `values`; keys changed again meanwhile stay unsaved. */
  acknowledge(values) {
    for (const [key, sent] of values) {
      if (this.pending.has(key)) this.shadow.set(key, sent);
      else if (this.doc.get(key) === sent) this.shadow.delete(key);
      else {
        this.shadow.set(key, sent);
        this.pending.add(key);
      }
    }
  }

  async poll() {
    if (this.closed || document.visibilityState !== 'visible' || this.refreshing) return;
    // Asked also while changes of this page are on the way (a newer world is then fetched
    // only once they are stored): what the answer tells of other devices is told only once.
    const reply = (await api.get('/api/rev', this.world)).expect((b) => Number.isInteger(b.rev));
    if (!reply.ok) return;
    const newer = reply.body.rev !== this.rev && !this.unsaved && !this.refreshing;
    // No revision any more: the world's file may be gone (moved to the trash elsewhere).
    if (newer && reply.body.rev === 0 && this.rev > 0 && (await this.hooks.missing())) return;
    const fetched = newer && (await this.refresh()).ok;
    if (!this.closed) this.hooks.heard?.(reply.body, fetched);
  }

  /**
   * Fetches the world and takes in the back end's version (see the top of this file);
   * resolves to the back end's answer.
   */
  refresh() {
    if (!this.refreshing) {
      this.refreshing = (async () => {
        const reply = (await api.getDocument('/api/data', this.world)).expect(api.isRecord);
        if (!this.closed && reply.ok) this.integrate(reply.body);
        return reply;
      })().finally(() => {
        this.refreshing = null;
        // A pause that ended while the world was being fetched sent nothing: send now.
        if (!this.closed && !this.inflight && [...this.pending].some((k) => !this.held.has(k)))
          this.schedule(DEBOUNCE_MS);
      });
    }
    return this.refreshing;
  }

  integrate(server) {
    const s = normalise(server);
    const doc = this.doc;
    const history = doc.historyKeys();
    const forget = new Set();
    const conflicts = [];
    const take = (key, theirs) => {
      if (this.pending.has(key) || this.held.has(key)) {
        const mine = doc.get(key);
        if (same(this.shadow.get(key), theirs)) return;
        if (same(mine, theirs)) {
          this.pending.delete(key);
          this.held.delete(key);
          this.shadow.delete(key);
          return;
        }
        const base = this.baseOf(key);
        conflicts.push({ key, base, mine, theirs });
        this.held.set(key, base);
        this.shadow.set(key, theirs);
        // Undoing a step from before the clash would send its old value over theirs unseen.
        forget.add(key);
        return;
      }
      const ours = doc.get(key);
      if (ours === theirs) return;
      if (history.has(key) && !same(ours, theirs)) {
        // Steps that changed the links still hold for the others: the other window's links
        // are carried into them. Any other value's steps no longer hold.
        if (key === 'm:links') doc.rebase(key, (list) => mergeMeta('links', ours ?? [], list ?? [], theirs ?? []));
        else forget.add(key);
      }
      doc.put(key, theirs);
    };
    for (const id of new Set([...Object.keys(s.nodes), ...Object.keys(doc.nodes)])) {
      take(`n:${id}`, Object.prototype.hasOwnProperty.call(s.nodes, id) ? s.nodes[id] : undefined);
    }
    for (const k of new Set([...Object.keys(s), ...Object.keys(doc.data)])) {
      if (k === 'nodes' || k === 'rev') continue;
      take(`m:${k}`, Object.prototype.hasOwnProperty.call(s, k) ? s[k] : undefined);
    }
    this.rev = Number.isInteger(s.rev) ? s.rev : 0;
    doc.forget(forget);
    doc.changedRemotely();
    this.hooks.remote?.();
    if (conflicts.length) this.hooks.conflicts(conflicts);
    this.show();
  }

  /**
   * A change made here from a version that another window has changed since (a title typed
   * while the topic was renamed or deleted there): held as a clash for the user, as one found
   * on saving is. A key already held keeps its clash and takes the change as this page's side.
   */
  clash(key, base, mine) {
    if (this.held.has(key)) return this.doc.apply([[key, mine]], { label: '名前を変更' });
    const theirs = this.doc.get(key);
    this.shadow.set(key, theirs);
    this.held.set(key, base);
    this.doc.put(key, mine);
    this.doc.changedRemotely();
    this.stash();
    this.hooks.conflicts([{ key, base, mine, theirs }]);
    this.show();
  }

  /** The back end's value that this page's change of `key` was made from. */
  baseOf(key) {
    return this.held.has(key) ? this.held.get(key) : this.shadow.get(key);
  }

  /**
   * The user's decision for a held key: `value` becomes the topic (undefined removes it). The
   * decision is one undo step from the back end's version, so that undoing it never sends this
   * page's old version over theirs unseen.
   */
  resolve(key, value) {
    this.held.delete(key);
    this.doc.put(key, this.shadow.get(key));
    this.doc.changedRemotely();
    // Steps typed while the clash waited still hold this page's older version as "before".
    this.doc.forget(new Set([key]));
    this.doc.apply([[key, value === undefined ? null : value]], { label: '食い違いを解決' });
    this.show();
  }

  /**
   * Puts a stash of unsaved changes from an earlier page back (see stash()). A change whose
   * key the back end changed meanwhile, or that was an undecided clash, is a clash again.
   */
  restore(items) {
    const conflicts = [];
    for (const { key, v, b, held } of items) {
      const theirs = this.doc.get(key);
      const mine = v === null ? undefined : v;
      if (same(mine, theirs)) continue;
      this.shadow.set(key, theirs);
      this.doc.put(key, mine);
      if (same(b, theirs) && !held) this.pending.add(key);
      else {
        this.held.set(key, b);
        conflicts.push({ key, base: b, mine, theirs });
      }
    }
    this.doc.changedRemotely();
    this.stash();
    if (conflicts.length) this.hooks.conflicts(conflicts);
    if (this.pending.size) this.schedule(0);
  }

  /**
   * Keeps the unsaved changes in the browser's storage until the back end has them, so that
   * closing the window while the back end is unreachable loses nothing.
   */
  stash() {
    const keys = this.unsaved
      ? new Set([...this.pending, ...this.held.keys(), ...(this.inflight ? this.inflight.values.keys() : [])])
      : [];
    writeStash(
      this.world,
      [...keys].map((key) => ({
        key,
        v: this.doc.get(key) ?? null,
        b: this.baseOf(key) ?? null,
        held: this.held.has(key),
      })),
    );
  }

  show() {
    let state = 'saved';
    if (this.held.size) state = 'conflict';
    else if ((this.state === 'offline' || this.state === 'error') && this.failures) state = this.state;
    else if (this.pending.size || this.inflight) state = 'saving';
    if (state !== 'offline' && state !== 'error') this.detail = '';
    this.state = state;
    this.hooks.state(state, this.detail);
  }

  /**
   * Resolves when nothing is waiting to be sent (conflicts aside) or after `ms`; with `giveUp`,
   * also as soon as a send has failed. Resolves to true when everything is stored.
   */
  async settle(ms = 5000, { giveUp = false } = {}) {
    if (this.closed) return !this.unsaved;
    const end = Date.now() + ms;
    const failed = this.failedSends;
    // A back end that never answers must not hold the page: the wait ends after `ms` anyway.
    await within(this.flush(), ms);
    while (
      Date.now() < end &&
      !(giveUp && this.failedSends > failed) &&
      (this.inflight || this.refreshing || [...this.pending].some((k) => !this.held.has(k)))
    ) {
      await new Promise((r) => setTimeout(r, 50));
      if (!this.inflight && !this.refreshing && this.state !== 'offline') await within(this.flush(), end - Date.now());
    }
    return !this.unsaved;
  }
}

/** `promise`, or nothing once `ms` have passed. */
function within(promise, ms) {
  return Promise.race([promise, new Promise((r) => setTimeout(r, Math.max(0, ms)))]);
}

export function stashName(world) {
  return `vantorel.unsaved.${world}`;
}

/** Drops from a world's stash the changes whose values the back end has stored. */
function unstash(world, values) {
  const items = readStash(world);
  if (!items) return;
  writeStash(
    world,
    items.filter(({ key, v }) => !(values.has(key) && same(v, values.get(key)))),
  );
}

function writeStash(world, items) {
  try {
    if (items.length) localStorage.setItem(stashName(world), JSON.stringify({ at: Date.now(), items }));
    else localStorage.removeItem(stashName(world));
  } catch {
    // Storage full or unavailable: the page still warns before it closes.
  }
}

export function readStash(world) {
  try {
    const s = JSON.parse(localStorage.getItem(stashName(world)) || 'null');
    return s && Array.isArray(s.items) ? s.items : null;
  } catch {
    return null;
  }
}

function same(a, b) {
  if (a === b) return true;
  if (a === undefined || b === undefined || a === null || b === null) return a == b;
  return JSON.stringify(a) === JSON.stringify(b);
}
