// A stand-in for the `claude` tool: a script first on PATH that tells the feature by a fixed
// phrase of its prompt, records the prompt, waits while the test holds that feature, and
// prints the answer the test gave for it (any text: a JSON object, or something unreadable).

import { mkdirSync, writeFileSync, readdirSync, readFileSync, rmSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { freshPage, until } from './harness.mjs';

/** A phrase of each prompt template that no other template has. */
export const PHRASES = {
  route: '下の「メモの地図」は、階層になったトピックの一覧です',
  split: 'あなたは会話の記録を整理する係です',
  suggest: 'あなたはメモ同士のつながりを見つける係です',
  arrange: '読む人が上から順に読めば筋が通って理解できるように',
  summary: '内容を3行以内の日本語で要約してください',
  topicize: 'あとから地図として見返せるように、話題ごとに整理してください',
  quiz: '試験対策の○×問題を',
  digest: '両方を読んで、このトピックの「まとめ」を作ってください',
  conclude: '「つまり何が言えるのか」を、ピラミッドストラクチャーの考え方で導いてください',
  check: 'ピラミッドストラクチャーとして点検し',
  report: '報告書（ピラミッドストラクチャー: 結論 → 理由 → 根拠）の形に書き直してください',
};

const SCRIPT = (dir) => `#!/usr/bin/env node
const fs = require('fs');
const path = require('path');
const dir = ${JSON.stringify(dir)};
const phrases = ${JSON.stringify(PHRASES)};
const prompt = process.argv[process.argv.indexOf('-p') + 1] || '';
const feature = Object.keys(phrases).find((k) => prompt.includes(phrases[k])) || 'unknown';
fs.writeFileSync(path.join(dir, 'prompts', Date.now() + '-' + process.pid + '-' + feature), prompt);
const answer = () => {
  if (fs.existsSync(path.join(dir, 'hold-' + feature))) return setTimeout(answer, 50);
  const file = path.join(dir, 'answer-' + feature);
  process.stdout.write(fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '{}');
};
answer();
`;

/** Puts the script as `claude` into `bin`; returns the test's handle on it. */
export function fakeClaude(root, bin) {
  const dir = join(root, 'model');
  mkdirSync(join(dir, 'prompts'), { recursive: true });
  writeFileSync(join(bin, 'claude'), SCRIPT(dir));
  chmodSync(join(bin, 'claude'), 0o755);
  return {
    /** What the model answers for `feature` from now on (an object is written as JSON). */
    answer: (feature, value) =>
      writeFileSync(join(dir, `answer-${feature}`), typeof value === 'string' ? value : JSON.stringify(value)),
    /** Holds answers of `feature` until release(). */
    hold: (feature) => writeFileSync(join(dir, `hold-${feature}`), ''),
    release: (feature) => rmSync(join(dir, `hold-${feature}`), { force: true }),
    /** The prompts sent for `feature`, oldest first. */
    prompts: (feature) =>
      readdirSync(join(dir, 'prompts'))
        .filter((f) => f.endsWith(`-${feature}`))
        .sort()
        .map((f) => readFileSync(join(dir, 'prompts', f), 'utf8')),
  };
}

/**
 * A page on a back end whose `claude` is scripted with `answers` (feature to answer); `worlds`
 * as startServer takes them, the other options as openPage takes them.
 */
export async function aiPage(browser, t, world, answers = {}, { worlds, ...pageOptions } = {}) {
  const [server, page] = await freshPage(browser, t, { world, worlds, ai: true }, pageOptions);
  for (const [feature, value] of Object.entries(answers)) server.ai.answer(feature, value);
  await until(page, () => window.vantorelTest.caps().ai, null, { message: 'AI available' });
  return [server, page];
}

/** Opens topic `id` in the panel, with its AI actions. */
export async function select(page, id) {
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await page.waitForSelector('.panel .ai-area:not([hidden])');
}

/** Waits until the model has been asked `n` times for `feature`. */
export async function prompted(server, feature, n) {
  for (let i = 0; server.ai.prompts(feature).length < n; i++) {
    if (i > 300) throw new Error(`${feature} was not asked ${n} times`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
