// The study schedule without a page: the grade of a quiz round, reviews through the stored
// form, and the replay of records kept before schedules were, each against what ts-fsrs's own
// FSRS-6 scheduler gives for the same reviews.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DefaultScheduler, Rating } from 'ts-fsrs';
import { gradeOf, reviewed, replayed, toStored as stored, DEFAULTS, SITTING_GAP } from '../src/review/schedule.js';
import { byDay, dayLabel, openWorldEntries } from '../src/review/due.js';

const DAY = 86400000;
const T0 = Date.UTC(2026, 0, 5, 9);

/** ts-fsrs's own cards after `reviews` [{grade, at}], from a new card. */
async function own(reviews, { retention, maxDays }) {
  const scheduler = await DefaultScheduler({
    version: 'FSRS-6',
    desiredRetention: retention,
    maximumInterval: maxDays,
    learningSteps: [],
    relearningSteps: [],
    enableFuzz: false,
  });
  let card = scheduler.newCard({ now: new Date(reviews[0].at) });
  return reviews.map(({ grade, at }) => (card = scheduler.review({ card, grade, now: new Date(at) }).card));
}

test('the grade of a round from its share of right answers; a round stopped early counts from three answers', () => {
  const { Again, Hard, Good, Easy } = Rating;
  const cases = [
    [{ right: 5, answered: 5, of: 5 }, Easy, 'all of five'],
    [{ right: 3, answered: 3, of: 3 }, Good, 'all of a short round'],
    [{ right: 1, answered: 1, of: 1 }, Good, 'the one question of a round'],
    [{ right: 4, answered: 5, of: 5 }, Good, 'most'],
    [{ right: 3, answered: 4, of: 4 }, Good, 'three quarters'],
    [{ right: 3, answered: 5, of: 5 }, Hard, 'a little more than half'],
    [{ right: 2, answered: 4, of: 4 }, Again, 'half, what guessing gives'],
    [{ right: 0, answered: 5, of: 5 }, Again, 'none'],
    [{ right: 2, answered: 2, of: 5 }, null, 'stopped after two'],
    [{ right: 3, answered: 3, of: 5 }, Good, 'stopped after three'],
    [{ right: 0, answered: 0, of: 5 }, null, 'nothing answered'],
  ];
  for (const [round, grade, what] of cases) assert.equal(gradeOf(round), grade, what);
});

test("reviews through the stored form give ts-fsrs's own schedule, for the default and other settings", async () => {
  const reviews = [
    { grade: Rating.Good, at: T0 },
    { grade: Rating.Good, at: T0 + 3 * DAY },
    { grade: Rating.Again, at: T0 + 20 * DAY },
    { grade: Rating.Hard, at: T0 + 21 * DAY + 3600000 },
    { grade: Rating.Easy, at: T0 + 30 * DAY },
    { grade: Rating.Good, at: T0 + 30 * DAY + 600000 },
  ];
  for (const settings of [DEFAULTS, { retention: 0.8, maxDays: 365 }, { retention: 0.95, maxDays: 7 }]) {
    const expected = (await own(reviews, settings)).map(stored);
    let schedule = null;
    const mine = reviews.map(({ grade, at }) => (schedule = reviewed(schedule, grade, at, settings)));
    assert.deepEqual(mine, expected, JSON.stringify(settings));
  }
  // What the settings are for: a lower target recall waits longer, the longest interval caps it.
  const next = (settings) => reviewed(reviewed(null, Rating.Good, T0, settings), Rating.Good, T0 + 3 * DAY, settings);
  const base = next(DEFAULTS).due;
  assert.ok(next({ retention: 0.8, maxDays: 365 }).due > base);
  assert.equal(next({ retention: 0.9, maxDays: 5 }).due, T0 + 8 * DAY);
});

test('an old record is replayed one sitting at a time, short sittings left out, as ts-fsrs replays those reviews', async () => {
  const at = (t, ok) => ({ q: `問 ${t}`, ok, at: t });
  const first = [T0, T0 + 40000, T0 + 90000, T0 + 150000, T0 + 200000];
  const late = T0 + 3 * DAY;
  const answers = [
    // given out of order: the replay sorts them by time
    ...[late, late + 60000, late + 120000].map((t, i) => at(t, i === 0)),
    ...first.map((t, i) => at(t, i !== 2)),
    // two answers a while later the same day: too few to count
    at(T0 + SITTING_GAP + 200000, false),
    at(T0 + SITTING_GAP + 260000, false),
    // all five right nine days on, with one gap just under the sitting gap
    ...[0, 1, 2, 3, SITTING_GAP / 60000 + 2].map((m) => at(T0 + 12 * DAY + m * 60000, true)),
  ];
  const expected = await own(
    [
      { grade: Rating.Good, at: first[4] },
      { grade: Rating.Again, at: late + 120000 },
      { grade: Rating.Easy, at: T0 + 12 * DAY + (SITTING_GAP / 60000 + 2) * 60000 },
    ],
    DEFAULTS,
  );
  assert.deepEqual(replayed(answers, DEFAULTS), stored(expected[2]));
  assert.equal(replayed(answers.slice(8, 10), DEFAULTS), null, 'only a short sitting');
  assert.equal(replayed([], DEFAULTS), null);
});

test('due days counted in local calendar days: 今日の復習 holds today and before, most overdue first', () => {
  const now = new Date(2026, 11, 20, 23, 30).getTime();
  const at = (month, day, hour = 9) => new Date(2026, month, day, hour).getTime();
  const cases = [
    [at(11, 17), '3日遅れ'],
    [at(11, 20, 23), '今日'],
    [at(11, 20, 23) + 3600000, '明日', 'half past midnight'],
    [at(11, 26), '6日後'],
    [at(11, 27), '12月27日'],
    [new Date(2027, 0, 5, 9).getTime(), '2027年1月5日'],
  ];
  for (const [due, label, what] of cases) assert.equal(dayLabel(due, now), label, what || label);
  const entries = cases.map(([due], i) => ({ id: `t${i}`, due }));
  const { today, later } = byDay([...entries].reverse(), now);
  assert.deepEqual(
    today.map((e) => e.id),
    ['t0', 't1'],
  );
  assert.deepEqual(
    later.map((e) => e.id),
    ['t2', 't3', 't4', 't5'],
  );
});

test('a topic studied too little to be scheduled is due the day after, not while its first round is under way', () => {
  const now = new Date(2026, 11, 17, 15, 0).getTime();
  const answer = (minutes) => ({ ok: true, at: now - minutes * 60000 });
  const nodes = {
    started: { study: { answers: [answer(1), answer(0)] } },
    left: { study: { answers: [answer(2 * 24 * 60)] } },
  };
  const doc = { nodes, node: (id) => nodes[id] };
  const { today, later } = byDay(openWorldEntries(doc, 'main'), now);
  assert.deepEqual(
    today.map((e) => [e.id, dayLabel(e.due, now)]),
    [['left', '1日遅れ']],
  );
  assert.deepEqual(
    later.map((e) => [e.id, dayLabel(e.due, now)]),
    [['started', '明日']],
  );
});
