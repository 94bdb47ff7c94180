// How a kept state of a world differs from the world now, and the changes that bring it back.
// Pure functions over documents.

import { nodeKey, metaKey } from '../doc.js';

// Top-level values that the back end keeps as they are: the revision, and the sample world's
// introduction and tour.
const BACK_END_OWNS = new Set(['rev', 'intro', 'tour']);

/** True when two JSON values hold the same data, whatever the order of their keys. */
export function same(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a),
    kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && same(a[k], b[k]));
}

/**
 * Topic ids by how `then` differs from `now` (both documents): `onlyThen` were there and are
 * gone now, `onlyNow` came later, `changed` are in both with other contents. The root counts
 * as a topic here only when it changed.
 */
export function compare(then, now) {
  const a = then.nodes || {},
    b = now.nodes || {};
  const has = (o, id) => Object.prototype.hasOwnProperty.call(o, id);
  return {
    onlyThen: Object.keys(a).filter((id) => id !== 'root' && !has(b, id)),
    onlyNow: Object.keys(b).filter((id) => id !== 'root' && !has(a, id)),
    changed: Object.keys(a).filter((id) => has(b, id) && !same(a[id], b[id])),
  };
}

/**
 * The [key, value] changes that make `doc` (a WorldDoc) hold `then` again: every topic and
 * every top-level value as it was, what came later removed; what the back end keeps for itself
 * stays.
 */
export function restoreChanges(doc, then) {
  const changes = [];
  for (const id of Object.keys(doc.nodes)) if (!(id in then.nodes)) changes.push([nodeKey(id), null]);
  for (const [id, n] of Object.entries(then.nodes)) if (!same(doc.node(id), n)) changes.push([nodeKey(id), n]);
  const keys = new Set([...Object.keys(doc.data), ...Object.keys(then)]);
  for (const k of keys) {
    if (k === 'nodes' || BACK_END_OWNS.has(k)) continue;
    if (!same(doc.data[k], then[k])) changes.push([metaKey(k), then[k] ?? null]);
  }
  return changes;
}
