// Study that lasts, against the real back end with a scripted `claude` tool: a finished quiz
// round schedules its topic (shown under これから), the page's clock moved past that day brings
// it under 今日の復習 with the count on 復習 and a note once; a topic of another world is listed
// and opened at its quiz; the settings change the next interval.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Rating } from 'ts-fsrs';
import { launch, saved, shot, until } from './harness.mjs';
import { aiPage, select, prompted } from './fake_ai.mjs';
import { reviewed, DEFAULTS } from '../src/review/schedule.js';
import { dayLabel } from '../src/review/due.js';

const DAY = 86400000;

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const QUESTIONS = ['一', '二', '三', '四', '五'].map((n) => ({
  q: `${n}番目の文は正しい。`,
  a: true,
  why: '本文のとおり。',
  quote: 'について書いたメモ',
}));
// Four of five right: Good.
const FOUR_RIGHT = [true, true, false, true, true];

function topic(id, title, more = {}) {
  return {
    id,
    parent: 'root',
    title,
    x: 240,
    y: 0,
    posts: [{ text: `${title}について書いたメモ。${'大事なことを順に覚える。'.repeat(6)}`, by: 'me', at: 1 }],
    ...more,
  };
}

function world(name, topics) {
  const nodes = { root: { id: 'root', parent: null, title: name, x: 0, y: 0 } };
  for (const t of topics) nodes[t.id] = t;
  return { name, nodes, links: [] };
}

/** Answers the open quiz round: ○ or × for each question, up to its score. */
async function playRound(page, said) {
  const dialog = page.locator('.dialog.quiz-dialog');
  await dialog.waitFor();
  for (let i = 0; i < said.length; i++) {
    await dialog.getByRole('button', { name: said[i] ? '○ 正しい' : '× まちがい' }).click();
    await dialog.getByRole('button', { name: i + 1 < said.length ? '次へ' : '結果を見る' }).click();
  }
  await dialog.locator('.quiz-score').waitFor();
}

const reviewEntry = (page) => page.locator('.side-foot').getByRole('button', { name: '復習' });
const badge = (page) => reviewEntry(page).locator('.count-badge');

async function openReview(page) {
  await reviewEntry(page).click();
  const dialog = page.locator('.dialog.review');
  await dialog.locator('h3').first().waitFor();
  return dialog;
}

/** The rows of a part of the review ("today" or "later"): [[topic, when]]. */
async function rows(dialog, part) {
  const items = dialog.locator(`.review-list.${part} li`);
  const out = [];
  for (let i = 0; i < (await items.count()); i++)
    out.push([
      await items.nth(i).locator('.review-name .link-button').innerText(),
      await items.nth(i).locator('.review-when').innerText(),
    ]);
  return out;
}

test('a finished round schedules its topic under これから; once the clock passes that day it is under 今日の復習, counted on 復習 and told once', async (t) => {
  const [server, page] = await aiPage(
    browser,
    t,
    world('勉強の世界', [topic('exam', '民法の勉強'), topic('other', '別の話題', { y: 120 })]),
    {
      quiz: { questions: QUESTIONS },
    },
  );
  // An edit before the round: its undo leaves the review in place.
  await page.evaluate(() => window.vantorelTest.editTopic('other', { title: '別の話題（直した）' }));
  await select(page, 'exam');
  await page.locator('.panel .ai-actions').getByRole('button', { name: '○×クイズ' }).click();
  await playRound(page, FOUR_RIGHT);
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.vantorelTest.undo());
  await saved(page);
  const stored = server.readWorld();
  assert.equal(stored.nodes.other.title, '別の話題');
  const { schedule, last } = stored.nodes.exam.study;
  assert.deepEqual(last, { right: 4, total: 5, at: schedule.lastReview });
  assert.deepEqual(schedule, reviewed(null, Rating.Good, schedule.lastReview, DEFAULTS));
  assert.equal((schedule.due - schedule.lastReview) / DAY, 3);
  await select(page, 'exam');
  assert.match(await page.locator('.study-line').innerText(), /前回 4 \/ 5 問正解・たった今・次の復習 3日後/);

  let dialog = await openReview(page);
  assert.deepEqual(await rows(dialog, 'later'), [['民法の勉強', '3日後']]);
  assert.match(await dialog.innerText(), /今日の復習\n+今日の復習はありません。/);
  assert.equal(await badge(page).isVisible(), false);
  await shot(page, 'review-later');
  await page.keyboard.press('Escape');

  await page.evaluate((ms) => window.vantorelTest.moveClock(ms), 3 * DAY);
  await until(page, () => document.querySelector('.side-foot .count-badge:not([hidden])')?.textContent === '1', null, {
    message: 'one review counted',
  });
  await page.locator('.toast', { hasText: '今日の復習が 1 件あります。' }).waitFor();
  dialog = await openReview(page);
  assert.deepEqual(await rows(dialog, 'today'), [['民法の勉強', '今日']]);
  assert.equal(await dialog.locator('.review-list.later').count(), 0);
  assert.match(await dialog.locator('.review-list.today li').innerText(), /前回 4 \/ 5 問正解・最後の学習 3日前/);
  await shot(page, 'review-today');
});

test('a topic of another world, studied before schedules were, is due from its replayed answers, listed with its world and opened at its quiz', async (t) => {
  const tenDaysAgo = Date.now() - 10 * DAY;
  const answers = FOUR_RIGHT.map((ok, i) => ({ q: `英語の問 ${i}`, ok, at: tenDaysAgo + i * 60000 }));
  const old = { answers, last: { right: 4, total: 5, at: answers[4].at } };
  const ahead = reviewed(null, Rating.Easy, Date.now(), DEFAULTS);
  const mine = { answers: [{ q: '民法の問', ok: true, at: ahead.lastReview }], last: null, schedule: ahead };
  const [server, page] = await aiPage(
    browser,
    t,
    world('勉強の世界', [topic('exam', '民法の勉強', { study: mine })]),
    { quiz: { questions: QUESTIONS } },
    { worlds: { eng: world('英語', [topic('word', '英単語', { study: old })]) } },
  );
  // A world that cannot be read keeps nothing else away.
  writeFileSync(join(server.home, 'worlds', 'bad.json'), '{"nodes": {"x": {"study": ');
  await until(page, () => document.querySelector('.side-foot .count-badge:not([hidden])')?.textContent === '1', null, {
    message: 'the other world counted',
  });
  await page.locator('.toast', { hasText: '今日の復習が 1 件あります。' }).waitFor();
  // Said once a day: not again after a reload.
  await page.reload();
  await until(page, () => document.querySelector('.side-foot .count-badge:not([hidden])')?.textContent === '1', null, {
    message: 'counted again',
  });
  assert.equal(await page.locator('.toast', { hasText: '今日の復習' }).count(), 0);

  const replayed = reviewed(null, Rating.Good, answers[4].at, DEFAULTS);
  const dialog = await openReview(page);
  assert.deepEqual(await rows(dialog, 'today'), [['英単語', dayLabel(replayed.due, Date.now())]]);
  assert.equal(await dialog.locator('.review-list.today .review-world').innerText(), '英語');
  assert.deepEqual(await rows(dialog, 'later'), [['民法の勉強', dayLabel(ahead.due, Date.now())]]);
  assert.match(await dialog.innerText(), /読み取れない世界（bad）の復習は出せません。/);
  await shot(page, 'review-other-world');
  await dialog.locator('.review-list.today li').getByRole('button', { name: '出題' }).click();
  await page.locator('.dialog.quiz-dialog').waitFor();
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), 'eng');
  assert.equal(await page.evaluate(() => window.vantorelTest.panelTopic()), 'word');
  await prompted(server, 'quiz', 1);
  assert.match(server.ai.prompts('quiz')[0], /英単語について書いたメモ。/);
  // The round's review starts from the replayed schedule and is stored in that world.
  await playRound(page, FOUR_RIGHT);
  await saved(page);
  const study = server.readWorld('eng').nodes.word.study;
  assert.deepEqual(study.schedule, reviewed(replayed, Rating.Good, study.schedule.lastReview, DEFAULTS));
  assert.equal(study.answers.length, 10);
});

test('the target recall and the longest interval set in 設定とツール change the next interval', async (t) => {
  const lastReview = Date.now() - 11 * DAY;
  const before = { due: lastReview + 10 * DAY, stability: 10, difficulty: 5, reps: 3, lapses: 0, state: 2, lastReview };
  const [server, page] = await aiPage(
    browser,
    t,
    world('勉強の世界', [
      topic('exam', '民法の勉強', {
        study: { answers: [{ q: '前の問', ok: true, at: lastReview }], schedule: before },
      }),
    ]),
    { quiz: { questions: QUESTIONS } },
  );
  const setting = async (label, value) => {
    await page.locator('.side-foot').getByRole('button', { name: '設定とツール' }).click();
    await page.getByLabel(label).selectOption(value);
    await shot(page, 'review-settings');
    await page.keyboard.press('Escape');
  };
  const round = async () => {
    await select(page, 'exam');
    await page.locator('.panel .ai-actions').getByRole('button', { name: '○×クイズ' }).click();
    await playRound(page, FOUR_RIGHT);
    await page.keyboard.press('Escape');
    await saved(page);
    return server.readWorld().nodes.exam.study.schedule;
  };

  await setting('目標の記憶率', '0.8');
  const first = await round();
  const lower = { retention: 0.8, maxDays: 365 };
  assert.deepEqual(first, reviewed(before, Rating.Good, first.lastReview, lower));
  assert.ok(first.due > reviewed(before, Rating.Good, first.lastReview, DEFAULTS).due);

  await setting('最長の間隔', '30');
  const second = await round();
  assert.equal(second.due - second.lastReview, 30 * DAY);
  assert.equal(second.reps, 5);
});
