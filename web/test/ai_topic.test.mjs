// The AI features on one topic, against the real back end with a scripted `claude` tool: draft
// cards for summaries, digests and conclusions, the topic map, the study quiz with its record,
// the structure check and the report.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, saved, shot, until, noticeButton } from './harness.mjs';
import { aiPage as openAiPage, select, prompted, PHRASES } from './fake_ai.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const POSTS = [
  {
    text: '契約は申込みと承諾の意思表示が合致したときに成立する。書面がなくても成立するのが原則である。',
    by: 'me',
    at: 10,
  },
  {
    text: '未成年者が法定代理人の同意を得ずにした契約は、原則として取り消すことができる。',
    by: 'AI',
    at: 11,
    star: true,
  },
  { text: '時効の援用は当事者がしなければならず、裁判所が勝手に時効で裁判することはできない。', by: 'me', at: 12 },
];

function studyWorld() {
  return {
    name: '勉強の世界',
    nodes: {
      root: { id: 'root', parent: null, title: '試験', x: 0, y: 0 },
      exam: {
        id: 'exam',
        parent: 'root',
        title: '民法の勉強',
        x: 240,
        y: 0,
        posts: POSTS,
        summary: { text: '古い要約' },
      },
      why1: { id: 'why1', parent: 'exam', title: '条文を読む', x: 480, y: -40 },
      why2: { id: 'why2', parent: 'exam', title: '過去問を解く', x: 480, y: 40 },
    },
    links: [],
  };
}

const aiPage = (t, answers) => openAiPage(browser, t, studyWorld(), answers);
const action = (page, label) => page.locator('.panel .ai-actions').getByRole('button', { name: label, exact: true });

test('draft cards: kept into the topic only on 残す, one step each; 捨てる stores nothing', async (t) => {
  const [server, page] = await aiPage(t, {
    summary: { summary: '  ・契約は合意で成立\n・未成年者は取り消せる  ' },
    digest: { conclusion: '民法は合意と保護の仕組み', points: ['契約の成立', '', '未成年者の保護'] },
    conclude: { conclusion: '条文と過去問の両方が要る', points: ['条文で筋を知る', '過去問で形を知る'] },
  });
  await select(page, 'exam');
  const cases = [
    {
      label: '要約する',
      field: 'summary',
      stored: { text: '・契約は合意で成立\n・未成年者は取り消せる' },
      replaces: '今の要約を置き換えます。',
    },
    {
      label: 'まとめる',
      field: 'digest',
      stored: { text: '民法は合意と保護の仕組み', points: ['契約の成立', '未成年者の保護'] },
    },
    {
      label: 'つまり？',
      field: 'conclusion',
      stored: { text: '条文と過去問の両方が要る', points: ['条文で筋を知る', '過去問で形を知る'] },
    },
  ];
  for (const c of cases) {
    await action(page, c.label).click();
    const card = page.locator('.ai-card.draft');
    await card.getByRole('button', { name: '残す' }).waitFor();
    assert.match(await card.innerText(), /（まだ残していません）/);
    assert.doesNotMatch(await card.innerText(), /null|undefined/);
    if (c.replaces) {
      assert.match(await card.innerText(), new RegExp(c.replaces));
      await shot(page, 'ai-draft');
      // 捨てる: nothing is stored.
      const rev = server.readWorld().rev;
      await card.getByRole('button', { name: '捨てる' }).click();
      assert.equal(await card.count(), 0);
      assert.equal(server.readWorld().rev, rev);
      await action(page, c.label).click();
      await card.getByRole('button', { name: '残す' }).waitFor();
    }
    // The answer's focus is on 残す: one key keeps it.
    await until(page, () => document.activeElement?.textContent === '残す', null, { message: '残す focused' });
    await page.keyboard.press('Enter');
    await saved(page);
    assert.deepEqual(server.readWorld().nodes.exam[c.field], c.stored, c.label);
  }
  assert.match(await page.locator('.ai-result.digest').innerText(), /民法は合意と保護の仕組み[\s\S]*未成年者の保護/);
  await page.keyboard.press('Control+z');
  await saved(page);
  assert.equal(server.readWorld().nodes.exam.conclusion, undefined);
  assert.deepEqual(server.readWorld().nodes.exam.digest, cases[1].stored);
});

test('the topic map: shown, then split into child topics with a sub-theme and a theme link, undone in one step', async (t) => {
  const [server, page] = await aiPage(t, {
    topicize: {
      themes: [
        { title: '契約', ranges: [[1, 1]], subs: [{ title: '未成年', ranges: [[2, 2]] }] },
        { title: '時効', ranges: [[3, 3]] },
      ],
      links: [
        [0, 1],
        [1, 0],
        [1, 1],
      ],
    },
  });
  await select(page, 'exam');
  await action(page, '話題に分ける').click();
  const dialog = page.locator('.dialog.topicize');
  await dialog.waitFor();
  const text = await dialog.innerText();
  assert.match(text, /契約[\s\S]*2 件[\s\S]*契約は申込みと承諾[\s\S]*未成年[\s\S]*1 件[\s\S]*時効[\s\S]*1 件/);
  assert.match(text, /つながり: 契約 ↔ 時効\n/);
  await shot(page, 'ai-topic-map');
  await dialog.getByRole('button', { name: '子トピックに分ける' }).click();
  await saved(page);
  const nodes = server.readWorld().nodes;
  const by = Object.fromEntries(Object.values(nodes).map((n) => [n.title, n]));
  assert.equal(by['契約'].parent, 'exam');
  assert.equal(by['未成年'].parent, by['契約'].id);
  assert.equal(by['時効'].parent, 'exam');
  assert.deepEqual(by['契約'].posts, [POSTS[0]]);
  assert.deepEqual(by['未成年'].posts, [POSTS[1]]);
  assert.deepEqual(by['時効'].posts, [POSTS[2]]);
  assert.equal('posts' in nodes.exam, false);
  assert.deepEqual(server.readWorld().links, [{ a: by['契約'].id, b: by['時効'].id }]);

  await (
    await noticeButton(page, '話題ごとに子トピックに分けました')
  )();
  await saved(page);
  assert.deepEqual(server.readWorld().nodes.exam.posts, POSTS);
  assert.equal(Object.keys(server.readWorld().nodes).length, 4);
  assert.deepEqual(server.readWorld().links, []);
});

test('the quiz: right and wrong answers, もっと出題 avoids what was asked, and the study record outlives a reload', async (t) => {
  const questions = [
    {
      q: '契約は書面がなければ成立しない。',
      a: false,
      why: '合意で成立するのが原則。',
      quote: '書面がなくても成立するのが原則である',
    },
    {
      q: '未成年者が同意なくした契約は取り消せる。',
      a: true,
      why: '未成年者を守るため。',
      quote: '「未成年者が法定代理人の同意を得ずにした契約」',
    },
  ];
  const [server, page] = await aiPage(t, { quiz: { questions } });
  await select(page, 'exam');
  await action(page, '○×クイズ').click();
  const dialog = page.locator('.dialog.quiz-dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.quiz-count').innerText(), '問 1 / 2');
  assert.equal(await dialog.locator('.quiz-q').innerText(), questions[0].q);
  await page.keyboard.press('o');
  assert.equal(await dialog.locator('.quiz-result').innerText(), '不正解');
  assert.equal(await dialog.locator('.quiz-answer').innerText(), '答え: ×');
  assert.match(await dialog.locator('.quiz-quote').innerText(), /根拠:「書面がなくても成立するのが原則である」/);
  await shot(page, 'ai-quiz');
  await dialog.getByRole('button', { name: '次へ' }).click();
  await dialog.getByRole('button', { name: '○ 正しい' }).click();
  assert.equal(await dialog.locator('.quiz-result').innerText(), '正解');
  // The passage's post is found though the quote has brackets the post lacks.
  await dialog.getByRole('button', { name: 'メモで見る' }).click();
  await until(page, () => document.querySelectorAll('.panel .post')[1]?.classList.contains('flash'), null, {
    message: 'the post marked',
  });
  await page.locator('.ai-card').getByRole('button', { name: '続ける' }).click();
  await dialog.getByRole('button', { name: '結果を見る' }).click();
  assert.equal(await dialog.locator('.quiz-score').innerText(), '2 問中 1 問正解');
  await saved(page);
  const record = server.readWorld().nodes.exam.study;
  assert.deepEqual(
    record.answers.map((a) => [a.q, a.ok]),
    [
      [questions[0].q, false],
      [questions[1].q, true],
    ],
  );

  // Across a reload: the panel says how it went, and the next round avoids both statements.
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready() && window.vantorelTest.caps().ai);
  await select(page, 'exam');
  assert.match(await page.locator('.study-line').innerText(), /前回 1 \/ 2 問正解・たった今/);
  await action(page, '○×クイズ').click();
  await dialog.waitFor();
  await prompted(server, 'quiz', 2);
  const prompt = server.ai.prompts('quiz')[1];
  assert.match(
    prompt,
    /- 次の問題とは別のことを問う（同じ問題を出さない）:\n {2}・契約は書面がなければ成立しない。\n {2}・未成年者が同意なくした契約は取り消せる。\n/,
  );
  assert.doesNotMatch(server.ai.prompts('quiz')[0], /次の問題とは別のことを問う/);
  await page.keyboard.press('Escape');

  // The review lists the topic with its score: half right is Again, due tomorrow.
  await page.locator('.side-foot').getByRole('button', { name: '復習' }).click();
  await page.locator('.dialog.review h3').first().waitFor();
  assert.match(
    await page.locator('.dialog.review').innerText(),
    /これから\n+民法の勉強\n+前回 1 \/ 2 問正解・最後の学習 たった今\n+明日/,
  );
});

test("the structure check: findings with chips that jump, a deleted topic's chip disabled, and the report with its file", async (t) => {
  const [server, page] = await aiPage(t, {
    check: {
      overall: '理由が一つ足りません',
      findings: [
        { type: '抜け', ids: ['why1', 'why2'], message: '理由が二つだけです', suggest: '三つ目を足す' },
        { type: '重なり', ids: ['why2'], message: '過去問が二度出ます', suggest: 'まとめる' },
      ],
    },
    report: { markdown: '# 民法の勉強\n\n## 結論\n条文と過去問。' },
  });
  await select(page, 'exam');
  await action(page, '構成を点検').click();
  await page.waitForSelector('.finding');
  assert.match(
    await page.locator('.ai-card').innerText(),
    /理由が一つ足りません[\s\S]*抜け[\s\S]*理由が二つだけです[\s\S]*→ 三つ目を足す/,
  );
  await page.evaluate(() => window.vantorelTest.removeTopics(['why2']));
  await select(page, 'exam');
  const chips = page.locator('.finding').first().locator('.chip');
  assert.deepEqual(await chips.allInnerTexts(), ['条文を読む', '（消えたトピック）']);
  assert.ok(await chips.nth(1).isDisabled());
  await shot(page, 'ai-check');
  await page.locator('.finding').first().getByRole('button', { name: '地図で選ぶ' }).click();
  assert.deepEqual(await page.evaluate(() => window.vantorelTest.selection()), ['why1']);
  await select(page, 'exam');
  await chips.first().click();
  assert.equal(await page.evaluate(() => window.vantorelTest.panelTopic()), 'why1');

  await select(page, 'exam');
  await action(page, '報告書にする').click();
  const dialog = page.locator('.dialog.report');
  await dialog.waitFor();
  const path = await dialog.locator('code').innerText();
  assert.equal(dirname(path), join(server.home, '書き出し', '報告書'));
  assert.ok(existsSync(path));
  assert.equal(readFileSync(path, 'utf8'), '# 民法の勉強\n\n## 結論\n条文と過去問。');
  assert.equal(await dialog.getByLabel('報告書の中身').inputValue(), '# 民法の勉強\n\n## 結論\n条文と過去問。');
  await shot(page, 'ai-report');
  await dialog.getByRole('button', { name: 'フォルダで表示' }).click();
  for (let i = 0; !server.calls().includes(`xdg-open ${dirname(path)}`); i++) {
    assert.ok(i < 100, `the folder shown: ${server.calls()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
});

test('every AI button says in one line what it does, and every failure names what failed', async (t) => {
  const [, page] = await aiPage(
    t,
    Object.fromEntries(Object.keys(PHRASES).map((k) => [k, 'うまく考えられませんでした'])),
  );
  await select(page, 'exam');
  const buttons = page.locator('.panel .ai-actions .ai-group button');
  const labels = (await buttons.allInnerTexts()).map((l) => l.trim());
  assert.equal(labels.length, 10, labels.join(' '));
  // The help lists the same lines as the tooltips, in the same order.
  await page.getByRole('button', { name: 'ボタンの説明' }).click();
  const help = page.locator('.panel .ai-help');
  assert.deepEqual(
    (await help.locator('dt').allInnerTexts()).map((l) => l.trim()),
    labels,
  );
  const lines = await help.locator('dd').allInnerTexts();
  for (const [i, label] of labels.entries()) {
    const title = await buttons.nth(i).getAttribute('title');
    assert.equal(title, lines[i], label);
    assert.match(title, /^[^\n]{10,60}$/, label);
  }
  // The three near-synonyms each use their own word.
  assert.match(lines[labels.indexOf('要約する')], /メモだけを.*要約します/);
  assert.match(lines[labels.indexOf('まとめる')], /メモと下のトピックの両方から.*まとめます/);
  assert.match(lines[labels.indexOf('つまり？')], /下のトピック.*「つまり何が言えるか」/);
  assert.match(await page.getByRole('button', { name: '振り分ける' }).getAttribute('title'), /置き場所を考えます/);
  await shot(page, 'ai-help');
  await page.getByRole('button', { name: 'ボタンの説明' }).click();
  assert.ok(await help.isHidden());

  // One pattern for every failure: what could not be done, then why.
  const failures = {
    要約する: '要約できませんでした',
    話題に分ける: '話題に分けられませんでした',
    関連を探す: '関連を探せませんでした',
    並べ替える: '並べ替えられませんでした',
    '○×クイズ': '○×クイズを作れませんでした',
    まとめる: 'まとめられませんでした',
    'つまり？': '「つまり」を導けませんでした',
    構成を点検: '構成を点検できませんでした',
    報告書にする: '報告書にできませんでした',
  };
  const errors = page.locator('.panel .ai-cards .ai-error');
  for (const [n, [label, lead]] of Object.entries(failures).entries()) {
    await action(page, label).click();
    await until(page, (k) => document.querySelectorAll('.panel .ai-cards .ai-error').length === k, n + 1, {
      message: `the failure of ${label}`,
    });
    // The newest card comes first.
    const first = page.locator('.panel .ai-cards .ai-card').first();
    assert.equal(await first.locator('.ai-error p').first().innerText(), `${lead}: AI の答えを読み取れませんでした`);
  }
  assert.equal(await errors.count(), Object.keys(failures).length);
  await page.locator('.panel').getByRole('button', { name: '会話を取り込む' }).click();
  await page.getByLabel('貼り付ける会話').fill('こんにちは\nこんにちは、何でしょう');
  await page.getByRole('button', { name: '発言に分ける' }).click();
  assert.equal(
    await page.locator('.import .ai-error p').first().innerText(),
    '発言に分けられませんでした: AI の答えを読み取れませんでした',
  );
  await page.keyboard.press('Escape');
  await page.getByLabel('振り分けるメモ').fill('どこかへ');
  await page.getByRole('button', { name: '振り分ける' }).click();
  assert.equal(
    await page.locator('.memo-cards .ai-error p').first().innerText(),
    'メモを振り分けられませんでした: AI の答えを読み取れませんでした',
  );
});

test('an answer on a topic with earlier cards shows in view, also after the panel was scrolled down to the posts', async (t) => {
  const many = Array.from({ length: 14 }, (_, i) => ({
    text: `メモ ${i + 1}：${'長めの文。'.repeat(8)}`,
    by: 'me',
    at: 100 + i,
  }));
  const world = studyWorld();
  world.nodes.exam.posts = many;
  const [server, page] = await openAiPage(
    browser,
    t,
    world,
    {
      summary: { summary: '・一つ目' },
      digest: { conclusion: 'まとめの文', points: ['要点'] },
      conclude: { conclusion: 'つまりの文', points: ['理由'] },
      suggest: 'うまく考えられませんでした',
    },
    { viewport: { width: 900, height: 600 } },
  );
  await select(page, 'exam');
  const cards = page.locator('.panel .ai-cards .ai-card');
  for (const label of ['要約する', 'まとめる']) {
    await action(page, label).click();
    await cards.first().getByRole('button', { name: '残す' }).waitFor();
  }
  const toBottom = () =>
    page.evaluate(() => {
      const box = document.querySelector('.panel .panel-scroll');
      box.scrollTop = box.scrollHeight;
    });
  const inView = (card) =>
    card.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const box = el.closest('.panel-scroll').getBoundingClientRect();
      return r.top >= box.top - 1 && r.top + 40 <= Math.min(box.bottom, window.innerHeight);
    });
  // The person reads the posts while the AI thinks; the answer comes into view all the same.
  server.ai.hold('conclude');
  await action(page, 'つまり？').click();
  assert.ok(await inView(cards.first()), 'the waiting card in view');
  await toBottom();
  assert.equal(await inView(cards.first()), false);
  server.ai.release('conclude');
  await until(page, () => document.querySelector('.panel .ai-cards .ai-card')?.textContent.includes('つまりの文'));
  assert.ok(await inView(cards.first()), 'the answer in view');
  assert.equal(await cards.count(), 3);
  await shot(page, 'ai-answer-in-view');
  // An error as well, and it says which feature failed.
  server.ai.hold('suggest');
  await action(page, '関連を探す').click();
  await toBottom();
  server.ai.release('suggest');
  const error = cards.first().locator('.ai-error');
  await error.waitFor();
  assert.ok(await inView(cards.first()), 'the error in view');
  assert.match(await error.innerText(), /^関連を探せませんでした: /);
});
