// The study record of a topic: the quiz statements asked, whether each was answered right and
// when, kept in the topic's `study` field (a field only this page uses). It lives beside the
// user's edits: no undo takes it back. Only the latest answers are kept.

import { nodeKey } from '../doc.js';

const KEEP = 200;
const AVOID = 40;

/** {answers: [{q, ok, at}], last: {right, total, at} or null} of a topic (`last`: the latest round so far). */
export function recordOf(node) {
  const s = node && node.study && typeof node.study === 'object' ? node.study : {};
  const answers = Array.isArray(s.answers) ? s.answers.filter((a) => a && typeof a.q === 'string') : [];
  const last = s.last && typeof s.last === 'object' && Number.isFinite(s.last.total) ? s.last : null;
  return { answers, last };
}

/** The statements asked latest, at most 40, for the quiz to ask about other things. */
export function avoidList(node) {
  const seen = new Set();
  const out = [];
  for (const a of [...recordOf(node).answers].reverse()) {
    if (seen.has(a.q)) continue;
    seen.add(a.q);
    out.push(a.q);
    if (out.length === AVOID) break;
  }
  return out.reverse();
}

/** Adds one answer, and the score of the round so far, to topic `id`'s record. */
export function noteAnswer(doc, id, answer, round) {
  const node = doc.node(id);
  if (!node) return;
  const study = { answers: [...recordOf(node).answers, answer].slice(-KEEP), last: round };
  doc.keepAside(nodeKey(id), (n) => ({ ...n, study }));
}

/** Right answers among the latest `n` of a record, as a share from 0 to 1 (null when none). */
export function recentShare(record, n = 20) {
  const recent = record.answers.slice(-n);
  return recent.length ? recent.filter((a) => a.ok).length / recent.length : null;
}
