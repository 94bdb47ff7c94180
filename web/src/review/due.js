// The studied topics of every world with the day each is due: the open world's from the page
// itself (edits not yet saved included), the other worlds' from the back end (/api/study).

import * as api from '../api.js';
import { recordOf, scheduleOf } from './record.js';

const DAY = 86400000;

/**
 * A studied topic as the review lists it: {world, worldName (null in the open world), id,
 * title (null in the open world), last, at (its latest answer), due}. A topic studied too
 * little to be scheduled is due the day after its latest answer: not while a first round is
 * still under way, and not forgotten once it was left.
 */
function entry(node, where) {
  const { answers, last } = recordOf(node);
  if (!answers.length) return null;
  const at = Math.max(0, ...answers.map((a) => a.at).filter(Number.isFinite));
  return { ...where, last, at, due: scheduleOf(node)?.due ?? dayStart(at) + DAY };
}

/** The studied topics of the open world `doc` (world id `world`). */
export function openWorldEntries(doc, world) {
  const out = [];
  for (const id in doc.nodes) {
    const e = entry(doc.node(id), { world, worldName: null, id, title: null });
    if (e) out.push(e);
  }
  return out;
}

/**
 * The studied topics of the worlds other than `world` (the open one): {entries, unreadable:
 * [names]}, or null when the back end could not be asked.
 */
export async function otherWorldEntries(world) {
  const r = (await api.get('/api/study', world)).expect(Array.isArray);
  if (!r.ok) return null;
  const entries = [];
  const unreadable = [];
  for (const w of r.body.filter(api.isRecord)) {
    if (w.unreadable) unreadable.push(String(w.name ?? w.id));
    for (const t of Array.isArray(w.topics) ? w.topics.filter(api.isRecord) : []) {
      const e = entry(t, { world: String(w.id), worldName: String(w.name ?? w.id), id: String(t.id), title: t.title });
      if (e) entries.push(e);
    }
  }
  return { entries, unreadable };
}

/** The local midnight that begins the day of time `t`. */
function dayStart(t) {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Whole local days from the day of `from` to the day of `to` (negative when before). */
function daysBetween(from, to) {
  return Math.round((dayStart(to) - dayStart(from)) / DAY);
}

/**
 * {today, later}: the entries due on the day of `now` or before it, the most overdue first,
 * and the others, the soonest first.
 */
export function byDay(entries, now) {
  const sorted = [...entries].sort((a, b) => a.due - b.due);
  const today = sorted.filter((e) => daysBetween(now, e.due) <= 0);
  return { today, later: sorted.slice(today.length) };
}

/** When `due` is, seen on the day of `now`: 今日, 3日遅れ, 明日, 3日後, 12月24日, 2027年1月5日. */
export function dayLabel(due, now) {
  const days = daysBetween(now, due);
  if (days < 0) return `${-days}日遅れ`;
  if (days === 0) return '今日';
  if (days === 1) return '明日';
  if (days < 7) return `${days}日後`;
  const d = new Date(due);
  const year = d.getFullYear() === new Date(now).getFullYear() ? '' : `${d.getFullYear()}年`;
  return `${year}${d.getMonth() + 1}月${d.getDate()}日`;
}
