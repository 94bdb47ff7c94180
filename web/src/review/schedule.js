// When a studied topic is due again: the FSRS-6 memory model of ts-fsrs, one card per topic. A
// quiz round is one review of its topic, graded by its share of right answers (gradeOf, the one
// place of that mapping). Whole days only: no learning steps, so every review gives a due day.
// Pure functions over plain values, without the page, so that Node can test them.

import { defineScheduler, dateChrono, Rating } from 'ts-fsrs';
import * as policies from 'ts-fsrs/middlewares';
import { FSRS6Model, migrateFSRS6Parameters } from 'ts-fsrs/models/fsrs-6';
import { Reschedule } from 'ts-fsrs/reschedule';

/** Target recall and longest interval in days when the person has not chosen. */
export const DEFAULTS = Object.freeze({ retention: 0.9, maxDays: 365 });

/** A round stopped early counts as a review once this many questions were answered. */
export const MIN_ANSWERED = 3;

/** Answers of an old record less than this apart belong to one sitting (replay). */
export const SITTING_GAP = 30 * 60000;

/**
 * The grade of a round from {right, answered, of} (right answers, questions answered, questions
 * in the round); null when it says too little: stopped before MIN_ANSWERED answers.
 *
 * A ○× answer is right half the time by guessing, so half right or less is what someone who
 * does not know gets: Again. Above that and under three quarters: Hard. Three quarters or
 * more: Good. All right is Easy when the round had at least five questions (luck gives five
 * right one time in 32), else Good.
 */
export function gradeOf({ right, answered, of }) {
  if (!answered || (answered < of && answered < MIN_ANSWERED)) return null;
  const share = right / answered;
  if (share <= 0.5) return Rating.Again;
  if (share < 0.75) return Rating.Hard;
  if (share < 1 || answered < 5) return Rating.Good;
  return Rating.Easy;
}

// The policies of ts-fsrs's DefaultScheduler preset but fuzz.
const definition = defineScheduler({ model: FSRS6Model, chrono: dateChrono }).use(
  policies.schedulerDesiredRetentionMiddleware,
  policies.schedulerStatsMiddleware,
  policies.schedulerScheduledDaysMiddleware,
  policies.schedulerLearningStepsMiddleware,
  policies.schedulerMaximumIntervalMiddleware,
  policies.schedulerMonotonicIntervalMiddleware,
);
const schedulers = new Map();

/**
 * The scheduler for settings {retention, maxDays}: ts-fsrs's default FSRS-6 scheduler without
 * learning steps and without fuzz (the same as its DefaultScheduler preset with those options).
 */
export function schedulerFor({ retention, maxDays }) {
  const key = `${retention}/${maxDays}`;
  if (!schedulers.has(key))
    schedulers.set(
      key,
      definition.create({
        config: {
          fractionalDays: false,
          weights: migrateFSRS6Parameters(undefined, 0, true),
          enableShortTerm: true,
          numRelearningSteps: 0,
          desiredRetention: retention,
          learningSteps: [],
          relearningSteps: [],
          allowModelOverride: false,
          enableFuzz: false,
          maximumInterval: maxDays,
        },
      }),
    );
  return schedulers.get(key);
}

// The stored form of a card: numbers only, times in epoch milliseconds.
const FIELDS = ['due', 'stability', 'difficulty', 'reps', 'lapses', 'state', 'lastReview'];

/** A schedule as stored in a study record (`study.schedule`), or null when it is not one. */
export function storedSchedule(value) {
  if (!value || typeof value !== 'object') return null;
  return FIELDS.every((f) => Number.isFinite(value[f])) ? value : null;
}

/** The stored form of a ts-fsrs card. */
export function toStored(card) {
  return {
    due: card.dueAt.getTime(),
    stability: card.stability,
    difficulty: card.difficulty,
    reps: card.reps,
    lapses: card.lapses,
    state: card.state,
    lastReview: card.lastReviewAt.getTime(),
  };
}

function toCard(scheduler, s) {
  return {
    ...scheduler.newCard({ now: new Date(s.lastReview) }),
    dueAt: new Date(s.due),
    lastReviewAt: new Date(s.lastReview),
    stability: s.stability,
    difficulty: s.difficulty,
    reps: s.reps,
    lapses: s.lapses,
    state: s.state,
    scheduleStatus: 'review',
    scheduledDays: Math.round((s.due - s.lastReview) / 86400000),
  };
}

/**
 * The schedule after a review with `grade` at time `at` (ms) of a topic whose schedule was
 * `before` (stored form; null for a topic never reviewed).
 */
export function reviewed(before, grade, at, settings) {
  const scheduler = schedulerFor(settings);
  const now = new Date(at);
  const card = before ? toCard(scheduler, before) : scheduler.newCard({ now });
  return toStored(scheduler.review({ card, grade, now }).card);
}

/**
 * The sittings of a list of answers [{ok, at}]: runs of answers each less than SITTING_GAP
 * after the one before, in time order, as {right, answered, at} (`at`: its last answer).
 */
export function sittings(answers) {
  const sorted = answers.filter((a) => Number.isFinite(a.at)).sort((a, b) => a.at - b.at);
  const out = [];
  for (const a of sorted) {
    const last = out[out.length - 1];
    if (!last || a.at - last.at >= SITTING_GAP) out.push({ right: 0, answered: 0, at: a.at });
    const s = out[out.length - 1];
    s.answered++;
    s.right += a.ok ? 1 : 0;
    s.at = a.at;
  }
  return out;
}

/**
 * The first schedule of a record kept before schedules were: its answers replayed as reviews,
 * one per sitting, each graded like a round stopped where it ended. Null when no sitting
 * counts.
 */
export function replayed(answers, settings) {
  const history = sittings(answers)
    .map((s) => ({ rating: gradeOf({ ...s, of: Infinity }), reviewTime: new Date(s.at) }))
    .filter((r) => r.rating);
  if (!history.length) return null;
  return toStored(new Reschedule(schedulerFor(settings)).reschedule({ history }).card);
}
