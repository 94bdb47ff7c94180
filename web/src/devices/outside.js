// What arrives from the person's other devices through a sync tool, as the page hears of it
// from the back end's revision answer: a revision taken in from another device is announced
// once; conflict copies the back end joined in (or moved aside unread) are named; and the
// topics the back end holds where both devices changed the same thing are offered in the
// clash view, this device's version against the one the world shows now.
//
// A held topic is let go of on the back end only once the person's choice is stored by this
// page: until then the back end keeps this device's version, whatever happens to the page.
// The ids offered are marked in the browser's storage, so that a clash put back after a
// reload still names the devices.

import * as api from '../api.js';
import { nodeKey } from '../doc.js';
import { toast } from '../ui.js';
import { FROM_DEVICE, FROM_OTHER_DEVICE } from '../conflict.js';

const MOVED_TO = 'バックアップ/取り込んだ競合';

export class OtherDevices {
  /** `saver()` gives the open world's saver (see saver.js). */
  constructor(saver) {
    this.saver = saver;
    // Another device's revision heard of while this page had changes on the way: announced
    // once the page holds it.
    this.later = null;
    // Per saver, the held topics this page offered (or put back from the browser's storage):
    // only those are let go of, once stored, and none is offered twice.
    this.offers = new WeakMap();
    this.busy = null;
  }

  /**
   * The back end's revision answer {rev, outside, held, copies, unreadable}, heard by the
   * saver's look for newer revisions; `fetched`: the saver took in a newer revision after it.
   */
  heard(state, fetched) {
    const saver = this.saver();
    if (!saver || saver.closed) return;
    this.tell(saver, state, fetched);
    // One look at the held topics at a time: the next answer comes four seconds later anyway.
    if (!this.busy)
      this.busy = this.sortHeld(saver, state).finally(() => {
        this.busy = null;
      });
  }

  tell(saver, { rev, outside, copies, unreadable }, fetched) {
    // A revision heard of while this page had changes on the way comes in with the page's
    // next save (merged over it), after which the back end no longer calls it another
    // device's: it is announced once the page holds it.
    const waited = this.later?.saver === saver ? this.later.rev : Infinity;
    const arrived = (outside && fetched) || saver.rev >= waited;
    if (outside && !fetched && rev !== saver.rev) this.later = { saver, rev };
    else if (arrived || waited === Infinity) this.later = null;
    const copied = Array.isArray(copies) ? copies.length : 0;
    if (copied) toast(`ほかの端末と同時に変更された内容を取り込みました（競合コピー ${copied} 件）`, { ms: 6000 });
    else if (arrived) toast('ほかの端末の変更を取り込みました');
    const unread = Array.isArray(unreadable) ? unreadable.filter((n) => typeof n === 'string') : [];
    if (unread.length)
      toast(`読み取れない競合コピーを「${MOVED_TO}」に移しました: ${unread.join('、')}`, { kind: 'warn', ms: 12000 });
  }

  /**
   * Lets go of the held topics whose choice this page has stored, then offers those that it
   * has not offered yet.
   */
  async sortHeld(saver, { held }) {
    const mine = this.offered(saver);
    const marked = readMarked(saver.world);
    const stored = [...mine].filter((id) => saver.stored(nodeKey(id)));
    if (stored.length) {
      const reply = await api.post('/api/held/release', { ids: stored }, saver.world);
      if (!reply.ok) return;
      for (const id of stored) {
        mine.delete(id);
        marked.delete(id);
      }
      writeMarked(saver.world, marked);
    }
    if (!(held > 0) || saver.closed) return;
    const reply = (await api.get('/api/held', saver.world)).expect((b) => api.isRecord(b.nodes));
    if (!reply.ok || saver.closed) return;
    const offer = Object.entries(reply.body.nodes).filter(
      // A topic with a change of this page on the way is offered at a later look.
      ([id, v]) => !mine.has(id) && api.isRecord(v) && saver.stored(nodeKey(id)),
    );
    const now = readMarked(saver.world);
    for (const [id] of offer) {
      mine.add(id);
      // Whose version is held: this device's, or another device's from a conflict copy.
      now.set(id, reply.body.from?.[id] === 'other' ? FROM_OTHER_DEVICE : FROM_DEVICE);
    }
    // Marked first: the clash view asks where each clash comes from.
    writeMarked(saver.world, now);
    for (const [id, v] of offer) {
      // The same as the world shows: nothing to choose; let go of at the next look.
      if (!same(saver.doc.get(nodeKey(id)), v)) saver.clash(nodeKey(id), undefined, v);
    }
  }

  /** The held topics this page offered through `saver`. */
  offered(saver) {
    if (!this.offers.has(saver)) this.offers.set(saver, new Set());
    return this.offers.get(saver);
  }

  /**
   * The origin of the open world's clash over `key` as the clash view shows it: FROM_DEVICE
   * for a held topic offered. A clash shown again from the browser's storage (the page opened
   * again) is this page's to let go of from then on.
   */
  origin(key) {
    const saver = this.saver();
    const id = key.slice(2);
    const from = saver && key.startsWith('n:') ? readMarked(saver.world).get(id) : undefined;
    if (from) this.offered(saver).add(id);
    return from;
  }
}

const storeName = (world) => `vantorel.held.${world}`;

/** The held topics offered in a world: id -> whose version is held (a clash view `from`). */
function readMarked(world) {
  try {
    const marked = JSON.parse(localStorage.getItem(storeName(world)) || '{}');
    const known = [FROM_DEVICE, FROM_OTHER_DEVICE];
    return new Map(Object.entries(api.isRecord(marked) ? marked : {}).filter(([, from]) => known.includes(from)));
  } catch {
    return new Map();
  }
}

function writeMarked(world, ids) {
  try {
    if (ids.size) localStorage.setItem(storeName(world), JSON.stringify(Object.fromEntries(ids)));
    else localStorage.removeItem(storeName(world));
  } catch {
    // Storage unavailable: the back end still holds the topics, offered again after a reload.
  }
}

function same(a, b) {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}
