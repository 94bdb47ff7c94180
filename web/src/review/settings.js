// The two settings of the study schedule, kept in the page's storage: the target recall (the
// chance of remembering a topic when it comes up) and the longest interval. They apply from the
// next review on; dates already given stay.

import { h } from '../dom.js';
import { DEFAULTS } from './schedule.js';

const KEY = 'vantorel.review.settings';
const RETENTIONS = [0.8, 0.85, 0.9, 0.95];
const LONGEST = [
  [30, '1か月'],
  [90, '3か月'],
  [180, '半年'],
  [365, '1年'],
  [1095, '3年'],
  [3650, '10年'],
];

/** {retention, maxDays}: the person's choice, else the defaults. */
export function reviewSettings() {
  let kept = {};
  try {
    kept = JSON.parse(localStorage.getItem(KEY) || '{}') || {};
  } catch {}
  return {
    retention: RETENTIONS.includes(kept.retention) ? kept.retention : DEFAULTS.retention,
    maxDays: LONGEST.some(([d]) => d === kept.maxDays) ? kept.maxDays : DEFAULTS.maxDays,
  };
}

function keep(change) {
  localStorage.setItem(KEY, JSON.stringify({ ...reviewSettings(), ...change }));
}

function choice(label, options, value, set) {
  const select = h(
    'select',
    { on: { change: () => set(Number(select.value)) } },
    options.map(([v, text]) => h('option', { value: String(v), text, selected: v === value })),
  );
  return h('label', { class: 'inline-choice' }, label, select);
}

/** The settings' section 「復習の予定」. */
export function reviewSettingsSection() {
  const now = reviewSettings();
  return h(
    'section',
    { class: 'setting' },
    h('h3', { text: '復習の予定' }),
    h('p', {
      class: 'hint',
      text: '○×クイズで学んだトピックごとに、次の復習の日を記憶のモデル（FSRS）で決めます。変えると、次に学んだときから効きます。',
    }),
    choice(
      '目標の記憶率',
      RETENTIONS.map((r) => [r, `${Math.round(r * 100)} %${r === DEFAULTS.retention ? '（おすすめ）' : ''}`]),
      now.retention,
      (retention) => keep({ retention }),
    ),
    h('p', {
      class: 'hint',
      text: '復習の日に思い出せる見込みです。高くすると間隔が短くなり、復習が増えます。',
    }),
    choice('最長の間隔', LONGEST, now.maxDays, (maxDays) => keep({ maxDays })),
    h('p', { class: 'hint', text: 'よく覚えているトピックでも、これより先には延ばしません。' }),
  );
}
