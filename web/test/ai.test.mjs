// The AI features in the page, against the real back end with a scripted `claude` tool: what
// shows when AI cannot be used, placing a memo, taking in a conversation, related topics and
// grouping, and what happens while the AI thinks (cancel, a deleted target, an answer that
// cannot be read).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { launch, freshPage, openPage, startServer, saved, shot, until, noticeButton } from './harness.mjs';
import { aiPage as openAiPage, select, prompted } from './fake_ai.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

function aiWorld() {
  return {
    name: 'AI の世界',
    nodes: {
      root: { id: 'root', parent: null, title: 'まんなか', x: 0, y: 0 },
      fruit: { id: 'fruit', parent: 'root', title: 'くだもの', x: 220, y: -80 },
      apple: {
        id: 'apple',
        parent: 'fruit',
        title: 'りんご',
        x: 440,
        y: -150,
        posts: [{ text: '赤い', by: 'me', at: 1 }],
      },
      mikan: { id: 'mikan', parent: 'fruit', title: 'みかん', x: 440, y: -80 },
      grape: {
        id: 'grape',
        parent: 'fruit',
        title: 'ぶどう',
        x: 440,
        y: -10,
        posts: [{ text: '房', by: 'me', at: 2 }],
      },
      trip: { id: 'trip', parent: 'root', title: '旅行', x: 220, y: 120 },
    },
    links: [],
  };
}

const MEMO = 'りんごは冷やすと甘く感じる。\n二つ目の話：みかんの皮は乾かすと入浴剤になるらしい。';

const aiPage = (t, answers) => openAiPage(browser, t, aiWorld(), answers);

const memoText = (page) => page.getByLabel('振り分けるメモ');

test('without AI: the memo box waits for the state, asks for a key in the demo, and is gone when AI is off', async (t) => {
  const server = await startServer({ world: aiWorld() });
  t.after(() => server.stop());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ja-JP' });
  t.after(() => context.close());
  // The back end does not say what AI can do at first.
  await context.route('**/api/caps', (r) => r.abort());
  const page = await openPage(browser, server, { context });
  await select(page, 'fruit');
  await memoText(page).fill('どこかに置きたいメモ');
  assert.equal(await page.locator('.memo-status').innerText(), 'AI の状態はまだわかりません。');
  assert.ok(await page.getByRole('button', { name: '振り分ける' }).isDisabled());
  assert.ok(await page.getByRole('button', { name: '関連を探す' }).isDisabled());

  // Asked again when the window comes back to the front: a demo without a key.
  await context.unroute('**/api/caps');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await until(page, () => document.querySelector('.memo-status')?.textContent.startsWith('AI はまだ使えません。'));
  assert.ok(await page.getByRole('button', { name: '振り分ける' }).isDisabled());
  assert.equal(await memoText(page).inputValue(), 'どこかに置きたいメモ');
  assert.ok(await page.getByRole('button', { name: '並べ替える' }).isDisabled());
  assert.match(await page.locator('.ai-area .ai-hint').innerText(), /^AI はまだ使えません。\s*AI の設定を開く$/);
  await shot(page, 'ai-needs-key');
  await page.locator('.memo-status').getByRole('button', { name: 'AI の設定を開く' }).click();
  await page.waitForSelector('.dialog h3:text("AI の設定")');
  await until(page, () => document.activeElement?.getAttribute('aria-label') === 'API キー', null, {
    message: 'the key box focused',
  });

  // A build with AI off shows none of it.
  const [, off] = await freshPage(browser, t, { world: aiWorld(), env: { KESTREN_NOAI: '1' } });
  await until(off, () => window.vantorelTest.caps().known);
  await off.evaluate(() => window.vantorelTest.jump('fruit'));
  assert.equal(await off.locator('.memo-slot').isHidden(), true);
  assert.equal(await off.locator('.panel .ai-area').isHidden(), true);
});

/** Opens 設定とツール; resolves to its AI section. */
async function aiSettings(page) {
  await page.click('.side-foot button:has-text("設定とツール")');
  const section = page.locator('.settings .setting', { has: page.locator('h3:text("AI の設定")') });
  await section.waitFor();
  return section;
}

test('how to turn AI on is told in the AI settings as it holds where the page runs, and the other places lead there', async (t) => {
  // The desktop window's server: `claude` is on PATH, but only a key turns AI on there.
  const [, demo] = await freshPage(browser, t, { world: aiWorld() });
  await until(demo, () => window.vantorelTest.caps().known);
  // A conversation can be pasted without AI, but not split; the dialog leads to the settings.
  await demo.locator('.memo-slot').getByRole('button', { name: '会話を取り込む' }).click();
  const dialog = demo.getByRole('dialog', { name: '会話を取り込む' });
  await dialog.getByLabel('貼り付ける会話').fill('こんにちは\nこんにちは、何でしょう');
  assert.ok(await dialog.getByRole('button', { name: '発言に分ける' }).isDisabled());
  assert.match(await dialog.locator('.import-status').innerText(), /^AI はまだ使えません。\s*AI の設定を開く$/);
  await shot(demo, 'ai-import-no-ai');
  await dialog.getByRole('button', { name: 'AI の設定を開く' }).click();
  const settings = demo.locator('.settings .setting', { has: demo.locator('h3:text("AI の設定")') });
  await settings.waitFor();
  const told = await settings.locator('.ai-how').innerText();
  assert.match(told, /API キーを入れると、AI の機能が使えるようになります/);
  assert.doesNotMatch(told, /claude/);
  // Where a key comes from, with the address as text to copy: nothing in the window opens it.
  assert.match(told, /Anthropic のコンソール/);
  assert.equal(await settings.locator('.console-url').innerText(), 'https://console.anthropic.com/');
  assert.equal(await demo.locator('.settings a').count(), 0);
  await shot(demo, 'ai-settings-demo');
  await demo.keyboard.press('Escape');
  assert.equal(await dialog.getByLabel('貼り付ける会話').inputValue(), 'こんにちは\nこんにちは、何でしょう');

  // The stand-alone server without `claude`: either way works there.
  const [, alone] = await freshPage(browser, t, { world: aiWorld(), env: { KESTREN_DEMO: '0', PATH: '/nonexistent' } });
  await until(alone, () => window.vantorelTest.caps().known);
  const aloneTold = await (await aiSettings(alone)).locator('.ai-how').innerText();
  assert.match(aloneTold, /下に API キーを入れる[\s\S]*claude コマンドを入れて、Vantorel を起動し直す/);
  await shot(alone, 'ai-settings-standalone');

  // With `claude` there, the settings say what is used; when it goes away, a feature's failure
  // names the place in the page's own words.
  const [server, page] = await aiPage(t);
  const section = await aiSettings(page);
  assert.equal(await section.locator('.ai-status').innerText(), 'AI を使えます（claude コマンド）。');
  assert.match(await section.locator('.ai-how').innerText(), /claude コマンドで AI を呼び出しています/);
  await page.keyboard.press('Escape');
  rmSync(join(server.home, '..', 'bin', 'claude'));
  await select(page, 'apple');
  await page.getByRole('button', { name: '要約する' }).click();
  const error = page.locator('.ai-cards .ai-error');
  await error.waitFor();
  assert.equal(
    await error.locator('p').innerText(),
    '要約できませんでした: AI を使うには、「設定とツール」→「AI の設定」で API キーを入れてください',
  );
  await page.locator('.ai-cards .ai-card').getByRole('button', { name: 'AI の設定を開く' }).click();
  await page.locator('.settings h3:text("AI の設定")').waitFor();
});

test('a memo is cut in two and placed: appended to one topic, a new one with a derive arrow, undone in one step', async (t) => {
  const [server, page] = await aiPage(t, {
    route: {
      items: [
        { start: '', mode: 'append', target: 'apple', note: '<img src=x onerror="window.__owned=1">冷やし方の続き' },
        {
          start: '二つ目の話',
          mode: 'new',
          parent: 'fruit',
          title: 'みかんの皮',
          near: 'mikan',
          note: 'みかんから派生',
        },
      ],
    },
  });
  await select(page, 'trip');
  await page.locator('.memo-slot .chip').click();
  assert.equal(await page.getByLabel('置き場所の希望').inputValue(), '旅行');
  await page.getByLabel('置き場所の希望').fill('くだものの辺り');
  await memoText(page).fill(MEMO);
  await memoText(page).press('Control+Enter');
  await page.waitForSelector('.memo-item');
  const prompt = server.ai.prompts('route')[0];
  assert.match(prompt, /置き場所の希望（持ち主がざっくり指定。空なら指定なし）: くだものの辺り/);
  assert.ok(prompt.includes(MEMO));

  const rows = page.locator('.memo-item');
  assert.equal(await rows.count(), 2);
  assert.match(
    await rows.nth(0).innerText(),
    /追記[\s\S]*くだもの › りんご[\s\S]*<img src=x onerror="window.__owned=1">冷やし方の続き/,
  );
  assert.match(await rows.nth(1).innerText(), /新しいトピック[\s\S]*くだもの[\s\S]*「みかん」から派生の矢印/);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  await rows.nth(1).getByLabel('新しいトピックの題名').fill('皮の使い道');
  await shot(page, 'ai-memo-proposal');
  await page.getByRole('button', { name: '置く（2 件）' }).click();
  await saved(page);

  const world = server.readWorld();
  const apple = world.nodes.apple.posts;
  assert.deepEqual(
    apple.slice(1).map((p) => [p.text, p.by, p.note]),
    [['りんごは冷やすと甘く感じる。', 'me', '<img src=x onerror="window.__owned=1">冷やし方の続き']],
  );
  const made = Object.values(world.nodes).find((n) => n.title === '皮の使い道');
  assert.equal(made.parent, 'fruit');
  assert.deepEqual(
    made.posts.map((p) => [p.text, p.by, p.note]),
    [['二つ目の話：みかんの皮は乾かすと入浴剤になるらしい。', 'me', 'みかんから派生']],
  );
  assert.equal(made.posts[0].at, apple[1].at + 1);
  assert.ok(made.y > world.nodes.grape.y, 'placed after the last child');
  assert.deepEqual(world.links, [{ a: 'mikan', b: made.id, kind: 'derive' }]);
  assert.equal(await memoText(page).inputValue(), '');
  assert.equal(await page.evaluate(() => window.vantorelTest.panelTopic()), 'apple');

  // One undo step takes all of it back, and the memo returns to the box.
  await page.locator('.map').focus();
  await page.keyboard.press('Control+z');
  await saved(page);
  assert.deepEqual(server.readWorld().nodes, aiWorld().nodes);
  assert.deepEqual(server.readWorld().links, []);
  assert.equal(await memoText(page).inputValue(), MEMO);
  assert.deepEqual(page.problems, []);
});

test('waiting: the memo stays read-only, a post typed meanwhile is saved, a cancelled answer is ignored, and the memo outlives a reload', async (t) => {
  const [server, page] = await aiPage(t, {
    route: { items: [{ start: '', mode: 'append', target: 'apple', note: '' }] },
  });
  server.ai.hold('route');
  await select(page, 'grape');
  await memoText(page).fill('あとで決めるメモ');
  await page.getByRole('button', { name: '振り分ける' }).click();
  const card = page.locator('.memo-cards .ai-card');
  await until(page, () =>
    /AI が考えています… \d+ 秒/.test(document.querySelector('.memo-cards [role=status]')?.textContent),
  );
  assert.equal(await memoText(page).evaluate((e) => e.readOnly), true);
  await until(page, () => / [12] 秒/.test(document.querySelector('.memo-cards [role=status]').textContent), null, {
    message: 'the seconds counting up',
  });
  await shot(page, 'ai-waiting');

  // The rest of the page works while the AI thinks.
  await page.getByLabel('メモを書く').fill('待っている間のメモ');
  await page.getByLabel('メモを書く').press('Enter');
  await saved(page);
  assert.equal(server.readWorld().nodes.grape.posts.at(-1).text, '待っている間のメモ');

  await card.getByRole('button', { name: 'やめる' }).click();
  assert.equal(await card.count(), 0);
  assert.equal(await memoText(page).evaluate((e) => e.readOnly), false);
  const rev = server.readWorld().rev;
  server.ai.release('route');
  await prompted(server, 'route', 1);
  await page.waitForTimeout(600);
  assert.equal(await page.locator('.memo-item').count(), 0);
  assert.equal(server.readWorld().rev, rev);
  assert.equal(await memoText(page).inputValue(), 'あとで決めるメモ');
  // The memo box keeps its text over a reload.
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  assert.equal(await memoText(page).inputValue(), 'あとで決めるメモ');
});

test('the empty memo box opens one line tall, also when the window is laid out narrow at first', async (t) => {
  // A window being set up can be narrow for its first frames, where the box's long placeholder
  // wraps into many lines.
  const [, page] = await openAiPage(browser, t, aiWorld(), {}, { viewport: { width: 160, height: 500 } });
  await page.setViewportSize({ width: 1320, height: 860 });
  const heights = () =>
    memoText(page).evaluate(async (box) => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const shown = box.offsetHeight;
      const fitted = box.style.height;
      box.style.height = '';
      const oneLine = box.offsetHeight;
      box.style.height = fitted;
      return { shown, oneLine };
    });
  const { shown, oneLine } = await heights();
  assert.equal(shown, oneLine);
  assert.ok(oneLine < 50, `one line is ${oneLine} px`);
  // Emptied after a memo of several lines, it is one line again.
  await memoText(page).fill('一\n二\n三\n四');
  assert.ok((await heights()).shown > oneLine);
  await memoText(page).fill('');
  assert.equal((await heights()).shown, oneLine);
});

test('a target deleted while the AI thinks becomes a new topic under the root', async (t) => {
  const [server, page] = await aiPage(t, {
    route: { items: [{ start: '', mode: 'append', target: 'mikan', note: 'みかんの話' }] },
  });
  server.ai.hold('route');
  await memoText(page).fill('みかんは冬にこたつで食べるのがいちばんおいしい');
  await page.getByRole('button', { name: '振り分ける' }).click();
  await page.waitForSelector('.memo-cards [role=status]');
  await page.evaluate(() => window.vantorelTest.removeTopics(['mikan']));
  server.ai.release('route');
  await page.waitForSelector('.memo-item');
  assert.match(
    await page.locator('.memo-item .warn').innerText(),
    /追記先のトピックは消えたので、一番上に新しいトピックを作ります。/,
  );
  await page.getByRole('button', { name: '置く（1 件）' }).click();
  await saved(page);
  const made = Object.values(server.readWorld().nodes).filter(
    (n) => n.parent === 'root' && n.id !== 'fruit' && n.id !== 'trip',
  );
  assert.deepEqual(
    made.map((n) => [n.title, n.posts[0].text]),
    [['みかんは冬にこたつで食べるのが', 'みかんは冬にこたつで食べるのがいちばんおいしい']],
  );
});

test('an answer that cannot be read is shown folded, and もう一度 asks again', async (t) => {
  const [server, page] = await aiPage(t, { route: 'ごめんなさい、うまく考えられませんでした' });
  await memoText(page).fill('もう一度のためのメモ');
  await page.getByRole('button', { name: '振り分ける' }).click();
  const error = page.locator('.memo-cards .ai-error');
  await error.waitFor();
  assert.equal(
    await error.locator('p').first().innerText(),
    'メモを振り分けられませんでした: AI の答えを読み取れませんでした',
  );
  assert.equal(await error.locator('details pre').textContent(), 'ごめんなさい、うまく考えられませんでした');
  assert.equal(await memoText(page).inputValue(), 'もう一度のためのメモ');
  // The box can be edited while the message shows; もう一度 sends what it holds then.
  await memoText(page).fill('もう一度のためのメモ、書き足し');
  server.ai.answer('route', {
    items: [{ start: '', mode: 'new', parent: 'trip', title: '再挑戦', near: null, note: '' }],
  });
  await page.getByRole('button', { name: 'もう一度' }).click();
  await page.waitForSelector('.memo-item');
  assert.equal(server.ai.prompts('route').length, 2);
  assert.ok(server.ai.prompts('route')[1].includes('もう一度のためのメモ、書き足し'));
  assert.equal(await page.locator('.memo-item .item-title').inputValue(), '再挑戦');
});

test('a pasted conversation is split, a speaker swapped, and the turns added to the selected topic', async (t) => {
  const chat =
    'あなたのプロンプト\n旅行の持ち物を教えて\nChatGPT の回答\n着替えと充電器です。\n傘もいりますか？\n折りたたみ傘があると安心です。';
  const [server, page] = await aiPage(t, {
    split: {
      utterances: [
        { role: 'label', start: 'あなたのプロンプト' },
        { role: 'me', start: '旅行の持ち物を教えて' },
        { role: 'label', start: 'ChatGPT の回答' },
        { role: 'other', start: '着替えと充電器です。' },
        { role: 'other', start: '傘もいりますか？' },
        { role: 'other', start: '折りたたみ傘があると' },
      ],
    },
  });
  await select(page, 'trip');
  await page.locator('.panel').getByRole('button', { name: '会話を取り込む' }).click();
  await page.getByLabel('貼り付ける会話').fill(chat);
  await page.getByLabel('相手の名前').fill('ChatGPT');
  await page.getByRole('button', { name: '発言に分ける' }).click();
  await page.waitForSelector('.turn');
  assert.equal(await page.locator('.turn').count(), 2);
  assert.equal(await page.locator('.import .ai-lead').innerText(), '自分 1・ChatGPT 1');
  // The model joined the question to the answer: the user puts it right.
  await page.locator('.turn').nth(1).getByRole('button', { name: 'ChatGPT' }).click();
  assert.equal(await page.locator('.import .ai-lead').innerText(), '自分 2・ChatGPT 0');
  await page.locator('.turn').nth(1).getByRole('button', { name: '自分' }).click();
  assert.ok(await page.getByLabel(/選択中「旅行」に追加/).isChecked());
  await shot(page, 'ai-import-preview');
  // Back keeps the pasted text.
  await page.getByRole('button', { name: '戻る' }).click();
  assert.equal(await page.getByLabel('貼り付ける会話').inputValue(), chat);
  await page.getByRole('button', { name: '発言に分ける' }).click();
  await page.waitForSelector('.turn');
  await page.locator('.turn').nth(0).getByRole('button', { name: '自分' }).click();
  await page.getByRole('button', { name: '取り込む', exact: true }).click();
  await saved(page);
  const posts = server.readWorld().nodes.trip.posts;
  assert.deepEqual(
    posts.map((p) => [p.by, p.text]),
    [
      ['ChatGPT', '旅行の持ち物を教えて'],
      ['ChatGPT', '着替えと充電器です。\n傘もいりますか？\n折りたたみ傘があると安心です。'],
    ],
  );
  assert.ok(posts[1].at > posts[0].at);
  assert.match(server.ai.prompts('split')[0], /人が AI（ChatGPT）とやりとりした内容/);
});

test('related topics: one row per topic, and the checked ones linked in one step', async (t) => {
  const [server, page] = await aiPage(t, {
    suggest: {
      suggestions: [
        { id: 'trip', reason: '旅先で食べる' },
        { id: 'mikan', reason: { 理由: '同じ棚' } },
        { id: 'trip', reason: 'もう一度' },
        { id: 'grape', reason: '色違い' },
      ],
    },
  });
  await select(page, 'apple');
  await page.getByRole('button', { name: '関連を探す' }).click();
  await page.waitForSelector('.suggestion');
  const rows = page.locator('.suggestion');
  assert.equal(await rows.count(), 3);
  assert.match(await rows.nth(0).innerText(), /旅行[\s\S]*旅行[\s\S]*旅先で食べる/);
  assert.match(await rows.nth(1).innerText(), /みかん[\s\S]*くだもの › みかん[\s\S]*\{"理由": "同じ棚"\}/);
  await rows.nth(2).getByRole('checkbox').uncheck();
  await shot(page, 'ai-suggestions');
  await page.getByRole('button', { name: 'つなぐ（2 件）' }).click();
  await saved(page);
  assert.deepEqual(server.readWorld().links, [
    { a: 'apple', b: 'trip' },
    { a: 'apple', b: 'mikan' },
  ]);
});

test('grouping the children: reordered only, then put under new group topics, each one undo step', async (t) => {
  const [server, page] = await aiPage(t, {
    arrange: {
      groups: [
        { name: '冬', ids: ['mikan'] },
        { name: '秋', ids: ['grape', 'apple'] },
      ],
      reason: '季節の順に並べました。',
    },
  });
  await select(page, 'fruit');
  // Folded: the children are laid out beside it all the same, and it opens.
  await page.evaluate(() => window.vantorelTest.toggleFold('fruit'));
  await page.getByRole('button', { name: '並べ替える' }).click();
  const dialog = page.locator('.dialog.arrange');
  await dialog.waitFor();
  assert.match(await dialog.innerText(), /季節の順に並べました。[\s\S]*みかん[\s\S]*ぶどう[\s\S]*りんご/);
  await shot(page, 'ai-arrange');
  await dialog.getByRole('button', { name: '並べ替えだけ' }).click();
  await saved(page);
  let nodes = server.readWorld().nodes;
  const order = (ids) => [...ids].sort((a, b) => nodes[a].y - nodes[b].y);
  assert.deepEqual(order(['apple', 'mikan', 'grape']), ['mikan', 'grape', 'apple']);
  assert.equal(nodes.mikan.parent, 'fruit');
  assert.equal(nodes.fruit.fold, undefined);
  for (const k of ['apple', 'mikan', 'grape'])
    assert.ok(nodes[k].x > nodes.fruit.x && Math.abs(nodes[k].y - nodes.fruit.y) < 200, `${k} beside its parent`);

  // Again, this time into group topics; a child that came while the AI thought stays below them.
  server.ai.hold('arrange');
  await page.getByRole('button', { name: '並べ替える' }).click();
  await page.waitForSelector('.ai-cards [role=status]');
  await page.evaluate(() => window.vantorelTest.addTopic('fruit', { title: 'いちじく', x: 440, y: 300 }));
  await select(page, 'fruit');
  server.ai.release('arrange');
  await dialog.waitFor();
  await dialog.getByLabel('グループの名前').first().fill('冬のくだもの');
  await dialog.getByRole('button', { name: 'グループごとにトピックにまとめる' }).click();
  await saved(page);
  nodes = server.readWorld().nodes;
  const groups = Object.values(nodes).filter(
    (n) => n.parent === 'fruit' && !['apple', 'mikan', 'grape'].includes(n.id),
  );
  const byTitle = Object.fromEntries(groups.map((n) => [n.title, n]));
  assert.deepEqual(Object.keys(byTitle).sort(), ['いちじく', '冬のくだもの', '秋'].sort());
  assert.equal(nodes.mikan.parent, byTitle['冬のくだもの'].id);
  assert.deepEqual([nodes.grape.parent, nodes.apple.parent], [byTitle['秋'].id, byTitle['秋'].id]);
  assert.ok(nodes.grape.y < nodes.apple.y);
  assert.ok(byTitle['冬のくだもの'].y < byTitle['秋'].y && byTitle['秋'].y < byTitle['いちじく'].y);
  await page.keyboard.press('Control+z');
  await saved(page);
  nodes = server.readWorld().nodes;
  assert.equal(nodes.mikan.parent, 'fruit');
  assert.equal(Object.values(nodes).filter((n) => n.parent === 'fruit').length, 4);
});

test('at most two AI calls at once: a third waits its turn, asking again shows its card, and an answer out of view says where it is', async (t) => {
  const [server, page] = await aiPage(t, { suggest: { suggestions: [{ id: 'trip', reason: '旅先で' }] } });
  server.ai.hold('suggest');
  for (const id of ['apple', 'mikan', 'grape']) {
    await select(page, id);
    await page.getByRole('button', { name: '関連を探す' }).click();
  }
  assert.match(await page.locator('.ai-cards [role=status]').innerText(), /関連を探す: 順番待ち/);
  await prompted(server, 'suggest', 2);
  await select(page, 'apple');
  await page.getByRole('button', { name: '関連を探す' }).click();
  assert.equal(await page.locator('.ai-cards .ai-card').count(), 1);
  assert.equal(server.ai.prompts('suggest').length, 2);

  server.ai.release('suggest');
  await page.waitForSelector('.suggestion');
  const show = await noticeButton(page, '「みかん」の関連を探す: AI の答えが届きました。');
  await show();
  await until(
    page,
    () => window.vantorelTest.panelTopic() === 'mikan' && !!document.querySelector('.panel .suggestion'),
    null,
    { message: 'the answer for みかん shown' },
  );
  await prompted(server, 'suggest', 3);
});

test('opening another world drops the AI work of the one left, and its places in flight are free again', async (t) => {
  const [server, page] = await aiPage(t, { suggest: { suggestions: [] } });
  server.ai.hold('suggest');
  for (const id of ['apple', 'mikan']) {
    await select(page, id);
    await page.getByRole('button', { name: '関連を探す' }).click();
  }
  await prompted(server, 'suggest', 2);
  const other = await fetch(new URL('/api/worlds/new', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"name": "別の世界"}',
  }).then((r) => r.json());
  await page.evaluate((id) => window.vantorelTest.open(id), other.id);
  await until(page, () => window.vantorelTest.world() !== 'main');
  await page.locator('.toast', { hasText: '前の世界の AI の処理はやめました' }).waitFor();
  // The two calls still held by the model no longer keep this one waiting (in a world of the
  // root alone the back end answers without the model).
  await select(page, 'root');
  await page.getByRole('button', { name: '関連を探す' }).click();
  await page.getByText('関係の深いトピックは見つかりませんでした。').waitFor();
  server.ai.release('suggest');
});
