// The study record of a topic: the quiz statements asked, whether each was answered right and
// when, the latest round, and when the topic is due again (`schedule`, schedule.js), kept in the
// topic's `study` field (a field only this page uses). It lives beside the user's edits: no undo
// takes it back. Only the latest answers are kept.

import { nodeKey } from '../doc.js';
import { gradeOf, reviewed, replayed, storedSchedule } from './schedule.js';
import { reviewSettings } from './settings.js';

const KEEP = 200;
const AVOID = 40;

/** {answers: [{q, ok, at}], last: {right, total, at} or null} of a topic (`last`: the latest round so far). */
export function recordOf(node) {
  const s = studyOf(node);
  const answers = Array.isArray(s.answers) ? s.answers.filter((a) => a && typeof a === 'object') : [];
  const last = s.last && typeof s.last === 'object' && Number.isFinite(s.last.total) ? s.last : null;
  return { answers, last };
}

function studyOf(node) {
  return node && node.study && typeof node.study === 'object' ? node.study : {};
}

// Replays of records without a schedule, by record (a record is replaced, never changed).
const replays = new WeakMap();

/**
 * When topic `node` is due: its schedule as stored, else the replay of its answers (a record
 * kept before schedules were); null for a topic never studied, or one whose sittings were all
 * too short to count.
 */
export function scheduleOf(node, settings = reviewSettings()) {
  const study = studyOf(node);
  const stored = storedSchedule(study.schedule);
  if (stored || !study.answers) return stored;
  const key = `${settings.retention}/${settings.maxDays}`;
  const kept = replays.get(study);
  if (kept?.key === key) return kept.schedule;
  const schedule = replayed(recordOf(node).answers, settings);
  replays.set(study, { key, schedule });
  return schedule;
}

/** The statements asked latest, at most 40, for the quiz to ask about other things. */
export function avoidList(node) {
  const seen = new Set();
  const out = [];
  for (const a of [...recordOf(node).answers].reverse()) {
    if (typeof a.q !== 'string' || seen.has(a.q)) continue;
    seen.add(a.q);
    out.push(a.q);
    if (out.length === AVOID) break;
  }
  return out.reverse();
}

/**
 * Adds one answer to topic `id`'s record, with the round so far: {right, answered, of, before}
 * (`before`: the topic's schedule when the round began). Once the round counts (gradeOf), the
 * topic's schedule is that of one review graded by the round so far: a round goes on being the
 * same one review until it ends.
 */
export function noteAnswer(doc, id, answer, round) {
  const node = doc.node(id);
  if (!node) return;
  const grade = gradeOf(round);
  const study = {
    ...studyOf(node),
    answers: [...recordOf(node).answers, answer].slice(-KEEP),
    last: { right: round.right, total: round.answered, at: answer.at },
  };
  if (grade) study.schedule = reviewed(round.before, grade, answer.at, reviewSettings());
  doc.keepAside(nodeKey(id), (n) => ({ ...n, study }));
}
