// What an undo or a redo changed, shown: the topics it touched are selected and brought into
// view, so that a step taken back is seen, not guessed.

import { num } from '../text.js';

/**
 * The topics to show after `step` was taken back (`side` "before") or made again ("after"):
 * each touched topic that is there, else the nearest one above it that is (the parent a
 * removed topic had); a topic out of sight below a folded one stands for the folded one. Only
 * the topmost of them; for a step that changed nothing but links, the ends of those links.
 */
export function touchedTopics(doc, step, side) {
  const other = side === 'before' ? 'after' : 'before';
  const found = new Set();
  for (const c of step.changes) {
    if (!c.key.startsWith('n:')) continue;
    const id = c.key.slice(2);
    found.add(shownFrom(doc, doc.node(id) ? id : c[other]?.parent));
  }
  if (!found.size) for (const id of changedLinkEnds(step)) found.add(shownFrom(doc, id));
  found.delete(null);
  return [...found].filter((id) => !hasAbove(doc, id, found));
}

/**
 * Selects the topics that `step` touched and brings the last of them into view: to the middle
 * when it was out of sight, else just enough that all of it shows.
 */
export function showStep(view, step, side) {
  const ids = touchedTopics(view.doc, step, side);
  if (!ids.length) return;
  view.select(ids);
  if (inSight(view, view.primary)) view.reveal(view.primary);
  else view.centerOn(view.primary);
}

/** True when some of topic `id`'s card is in the window. */
function inSight(view, id) {
  const n = view.doc.node(id);
  const b = view.box(id);
  const p = view.toScreen(num(n.x), num(n.y));
  const h = (b.h / 2) * view.s;
  return p.x < view.width && p.x + b.w * view.s > 0 && p.y - h < view.height && p.y + h > 0;
}

/** `id` when it is there and shown, else the nearest shown topic above it; null when none. */
function shownFrom(doc, id) {
  if (typeof id !== 'string' || !doc.node(id)) return null;
  let cur = id;
  while (doc.hidden.has(cur)) cur = doc.parentOf(cur);
  return cur;
}

function hasAbove(doc, id, set) {
  for (let p = doc.parentOf(id); p; p = doc.parentOf(p)) if (set.has(p)) return true;
  return false;
}

/** The ends of the links that one side of the step has and the other has not. */
function changedLinkEnds(step) {
  const c = step.changes.find((x) => x.key === 'm:links');
  if (!c) return [];
  const list = (v) => (Array.isArray(v) ? v.filter(Boolean) : []);
  const text = (v) => new Set(list(v).map((l) => JSON.stringify(l)));
  const before = text(c.before),
    after = text(c.after);
  return [
    ...list(c.before).filter((l) => !after.has(JSON.stringify(l))),
    ...list(c.after).filter((l) => !before.has(JSON.stringify(l))),
  ].flatMap((l) => [l.a, l.b]);
}
