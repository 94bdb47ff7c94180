// Worlds (templates, renaming, trash), pictures, export and archive, settings, the welcome
// and the tour. Parts whose routes this build of the back end lacks are skipped with a reason.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:http';
import {
  BUILD,
  startServer,
  launch,
  openPage,
  saved,
  shot,
  stored,
  hasRoute,
  until,
  pastePicture,
  gate,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sample = JSON.parse(readFileSync(resolve(here, '../../resources/sample/data.json'), 'utf8'));

let server, browser;
before(async () => {
  server = await startServer({ world: sample });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function needs(t, ...routes) {
  for (const [method, path] of routes) {
    if (!(await hasRoute(server, path, method))) {
      t.skip(`${method} ${path} is not in this build of the back end yet`);
      return false;
    }
  }
  return true;
}

async function worldList() {
  return (await fetch(new URL('/api/worlds', server.url)).then((r) => r.json())).map((w) => [w.id, w.name]);
}

test('the welcome on first opening, the guided tour, and neither again', async () => {
  const page = await openPage(browser, server, { intro: true });
  await page.waitForSelector('.dialog.intro');
  assert.equal(await page.locator('.dialog.intro h2').innerText(), sample.intro.title);
  // One word for a map throughout, and where AI is promised, the place that tells how to turn it on.
  assert.match(
    await page.locator('.dialog.intro').innerText(),
    /「世界」[\s\S]*AI の機能を使えるようにする方法は、「設定とツール」→「AI の設定」にあります。/,
  );
  await shot(page, 'intro');
  await page.click('.dialog.intro footer button.primary');
  await page.waitForSelector('.tour');
  assert.match(await page.locator('.tour').innerText(), new RegExp(`1 / ${sample.tour.length}`));
  assert.match(await page.locator('.tour h3').innerText(), new RegExp(sample.tour[0].title));
  await page.click('.tour button.primary');
  assert.match(await page.locator('.tour h3').innerText(), new RegExp(sample.tour[1].title));
  await shot(page, 'tour');
  await page.click('.tour .link-button');
  await page.waitForSelector('.tour', { state: 'detached' });
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.dialog.intro').count(), 0);
  await page.close();
});

test('the sample worlds leave how to turn AI on to the AI settings, and name the AI buttons as the page does', () => {
  const folder = resolve(here, '../../resources/sample/worlds');
  const exam = readdirSync(folder).map((f) => JSON.parse(readFileSync(join(folder, f), 'utf8')));
  const pointer = '「設定とツール」→「AI の設定」';
  for (const text of [sample.intro.body, sample.tour.find((s) => /振り分ける/.test(s.text)).text, exam[0].intro.body])
    assert.ok(text.includes(pointer), text);
  const texts = [sample, ...exam].flatMap((w) => [
    JSON.stringify(w.intro ?? ''),
    JSON.stringify(w.tour ?? ''),
    ...Object.values(w.nodes).flatMap((n) => [n.title, ...(n.posts || []).map((p) => p.text)]),
  ]);
  for (const text of texts) assert.doesNotMatch(String(text), /claude|「⋯」|ダイジェスト|学習クイズ/);
  const explained = Object.values(sample.nodes).find((n) => n.title === '要約とまとめ');
  assert.match(explained.posts.map((p) => p.text).join('\n'), /「要約する」[\s\S]*「まとめる」[\s\S]*「つまり？」/);
});

test('the sample world opens at a size where its titles can be read, around its root', async () => {
  const page = await openPage(browser, server, { viewport: { width: 1320, height: 860 } });
  const view = await page.evaluate(() => {
    const vt = window.vantorelTest;
    const { s, width, height } = vt.camera();
    return { s, root: vt.toScreen(vt.topic('root').x, vt.topic('root').y), width, height };
  });
  assert.ok(view.s >= 0.8, `scale ${view.s}`);
  assert.ok(
    view.root.x > 0 && view.root.x < view.width && view.root.y > 0 && view.root.y < view.height,
    JSON.stringify(view),
  );
  await shot(page, 'first-view');
  await page.close();
});

test('a new world from a template, renamed, remembered, deleted and restored', async (t) => {
  if (!(await needs(t, ['GET', '/api/templates'], ['GET', '/api/worlds'], ['GET', '/api/worlds/trash']))) return;
  const page = await openPage(browser, server);
  await page.click('.side-head button');
  await page.waitForSelector('.dialog .template[data-id="personal"]');
  await page.fill('.dialog input[type=text]', '旅行の計画');
  await page.click('.dialog .template[data-id="personal"]');
  await shot(page, 'new-world');
  await page.click('.dialog footer button.primary');
  await until(page, () => window.vantorelTest.world() !== 'main', null, { message: 'the new world opens' });
  const id = await page.evaluate(() => window.vantorelTest.world());
  assert.equal(await page.locator('.world-title').innerText(), '旅行の計画');
  // Keys go to the new map (the button that opened the dialog would open it again on Enter).
  await until(page, () => !document.querySelector('.shade') && window.vantorelTest.mapFocused(), null, {
    message: 'the map focused',
  });
  const template = JSON.parse(readFileSync(resolve(here, '../../resources/templates/personal.json'), 'utf8'));
  assert.equal(await page.evaluate(() => window.vantorelTest.topics().length), Object.keys(template.nodes).length);

  // Renaming goes through a patch of `name`.
  await page.click('.world-title');
  await page.fill('.world-title-input', '夏の旅行');
  await page.press('.world-title-input', 'Enter');
  await saved(page);
  assert.equal((await stored(server, id)).name, '夏の旅行');
  assert.deepEqual(
    (await worldList()).find((w) => w[0] === id),
    [id, '夏の旅行'],
  );

  // The last world opened comes back after a reload.
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), id);
  await page.waitForSelector('.world-list li.current');
  await shot(page, 'world-list');

  // Delete to the trash, then restore.
  const row = page.locator('.world-list li', { hasText: '夏の旅行' });
  await row.hover();
  await row.getByRole('button', { name: '「夏の旅行」をゴミ箱へ' }).click();
  await page.click('.dialog footer button.danger');
  await until(page, () => window.vantorelTest.world() === 'main', null, { message: 'back on the main world' });
  await page.waitForSelector('.world-list li:has-text("夏の旅行")', { state: 'detached' });
  assert.equal(
    (await worldList()).some((w) => w[0] === id),
    false,
  );
  await page.click('.side-foot button:has-text("ゴミ箱")');
  await page.waitForSelector('.trash-list li');
  assert.match(await page.locator('.trash-list li', { hasText: '夏の旅行' }).innerText(), /あと 30 日/);
  await shot(page, 'trash');
  await page.locator('.trash-list li', { hasText: '夏の旅行' }).locator('button').click();
  await page.waitForSelector('.world-list li:has-text("夏の旅行")');
  assert.ok((await worldList()).some((w) => w[1] === '夏の旅行'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a pasted picture becomes a post picture and a topic picture', async (t) => {
  if (!(await needs(t, ['POST', '/api/image']))) return;
  const page = await openPage(browser, server);
  const id = Object.keys(sample.nodes)[1];
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await pastePicture(page, '.composer-text');
  await page.waitForSelector('.attached img');
  await page.fill('.composer-text', '写真つきのメモ');
  await page.press('.composer-text', 'Enter');
  await page.waitForSelector('.post .post-img');
  assert.ok(
    await until(page, () => document.querySelector('.post .post-img')?.naturalWidth === 8, null, {
      message: 'the picture loads',
    }),
  );

  // Pasted while the map has the focus: the selected topic's picture.
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await pastePicture(page, '.map');
  await page.waitForSelector('.picture img');
  await saved(page);
  const node = (await stored(server)).nodes[id];
  assert.match(node.img, /^images\/.+\.png$/);
  assert.ok(node.posts.some((p) => p.text === '写真つきのメモ' && /^images\/.+\.png$/.test(p.img)));
  assert.ok(existsSync(join(server.home, node.img)));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('Markdown export and backup archive, each shown in the file manager', async (t) => {
  if (!(await needs(t, ['POST', '/api/open'], ['POST', '/api/export'], ['POST', '/api/backup/export']))) return;
  const page = await openPage(browser, server);
  await page.click('.side-foot button:has-text("設定とツール")');
  await page.waitForSelector('.settings');
  await page.click('.settings button:has-text("Markdown に書き出す")');
  await page.waitForSelector('.settings .result code');
  const exported = await page.locator('.settings .result code').first().innerText();
  assert.ok(exported.startsWith(join(server.home, '書き出し')), exported);
  assert.ok(readdirSync(exported).some((f) => f.endsWith('.md')));
  // Shown in the folder that holds it (the file manager cannot point at an item here).
  const shown = () =>
    server
      .calls()
      .split('\n')
      .filter((l) => l === `xdg-open ${dirname(exported)}`).length;
  const before = shown();
  const opened = page.waitForResponse((r) => r.url().endsWith('/api/open'));
  await page.locator('.settings .result', { hasText: exported }).locator('button').click();
  assert.equal((await (await opened).json()).ok, true);
  assert.equal(shown(), before + 1, `the button handed the folder to the desktop: ${server.calls()}`);

  await page.click('.settings button:has-text("バックアップを作る")');
  await page.waitForSelector('.settings .result:has-text("個の世界")');
  const archive = await page.locator('.settings .result:has-text("個の世界") code').innerText();
  assert.ok(archive.startsWith(server.outbox) && archive.endsWith('.zip'), archive);
  assert.ok(existsSync(archive));
  await shot(page, 'settings');
  // The back end shows the archive itself: the page offers no button of its own for it, as
  // the page's show route reaches only the export folder.
  assert.equal(await page.locator('.settings .result:has-text("個の世界") button').count(), 0);
  const calls = server.calls();
  assert.ok(calls.includes(dirname(archive)) || calls.includes(archive), `the archive was shown: ${calls}`);
  await page.close();
});

test('settings: the AI state, a key refused with the back end own message, feedback, past exams, version', async (t) => {
  if (!(await needs(t, ['GET', '/api/caps'], ['GET', '/api/contact'], ['POST', '/api/feedback']))) return;
  mkdirSync(join(server.home, '過去問'), { recursive: true });
  writeFileSync(
    join(server.home, '過去問', '2024-spring.json'),
    JSON.stringify({ title: '春の試験', source: '過去の問題集', questions: [] }),
  );
  // What AI can do arrives while the settings are open, and is shown there.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ja-JP' });
  const caps = gate();
  await context.route('**/api/caps', async (route) => {
    await caps.wait;
    await route.continue();
  });
  const page = await openPage(browser, server, { context });
  await page.click('.side-foot button:has-text("設定とツール")');
  await page.waitForSelector('.settings');
  caps.open();
  await page.waitForSelector('.settings .ai-status:has-text("AI はまだ使えません")');
  await page.fill('.settings input[type=password]', 'not-a-key');
  await page.click('.settings button:has-text("確かめて保存")');
  await page.waitForSelector('.settings .setting .result:has-text("API キーの形が違うようです")');
  // Removing a key where none is stored says so.
  await page.click('.settings button:has-text("キーを削除")');
  await page.waitForSelector('.settings .setting .result:has-text("保存されたキーはありませんでした。")');

  // Copied by the page itself; where the engine refuses, by the desktop's tool.
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.fill('.settings textarea', '使いやすいです');
  await page.click('.settings button:has-text("コピーする")');
  await page.waitForSelector('.settings .result:has-text("コピーしました")');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '使いやすいです');
  assert.doesNotMatch(server.calls(), /^(wl-copy|xclip)/m);
  await page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new Error('not allowed'))));
  await page
    .locator('.settings .result')
    .filter({ hasText: 'コピーしました' })
    .evaluate((e) => (e.textContent = ''));
  await page.click('.settings button:has-text("コピーする")');
  await page.waitForSelector('.settings .result:has-text("コピーしました")');
  assert.match(server.calls(), /^(wl-copy|xclip)/m);
  // No address to send to (contact.json has none): no mail button.
  await page.waitForSelector('.settings h3:has-text("感想・不具合")');
  assert.equal(await page.locator('.settings button:has-text("メールで送る")').isVisible(), false);

  await page.waitForSelector('.exam-list li');
  assert.match(await page.locator('.exam-list li').innerText(), /春の試験[\s\S]*過去の問題集/);
  const version = JSON.parse(readFileSync(join(BUILD, 'share/vantorel/contact.json'), 'utf8')).version;
  await page.waitForSelector(`.settings p:has-text("Vantorel 版 ${version}")`);
  await context.close();
});

test('link preview cards and video titles, fetched by the back end from a local site', async (t) => {
  if (!(await needs(t, ['POST', '/api/link']))) return;
  // A stand-in for the web: one page with a preview, and the video site's oEmbed answer.
  const site = createServer((req, res) => {
    if (req.url.startsWith('/oembed')) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ title: '<b>テスト動画</b>', author_name: '撮った人' }));
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(
      '<html><head><meta property="og:title" content="旅の記録 &amp; 写真"><meta name="description" content="<script>x</script>の説明"></head></html>',
    );
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${site.address().port}`;
  const local = await startServer({ world: sample, env: { KESTREN_VIDEO_BASE: base } });
  try {
    const page = await openPage(browser, local);
    const id = Object.keys(sample.nodes)[1];
    await page.evaluate((i) => window.vantorelTest.jump(i), id);
    await page.fill('.composer-text', `ここを見て ${base}/trip`);
    await page.press('.composer-text', 'Enter');
    const card = page.locator('.post .preview').last();
    await card.waitFor();
    assert.match(await card.innerText(), /旅の記録 & 写真/);
    assert.match(await card.innerText(), /<script>x<\/script>の説明/);
    assert.equal(await card.getAttribute('target'), '_blank');
    assert.equal(await page.locator('.post .preview script').count(), 0);

    await page.click('.add-video summary');
    await page.fill('.add-video input', 'dQw4w9WgXcQ');
    await page.press('.add-video input', 'Enter');
    await page.waitForSelector('.video-info strong');
    assert.equal(await page.locator('.video-info strong').innerText(), '<b>テスト動画</b>');
    assert.match(await page.locator('.video-info').innerText(), /撮った人/);
    await shot(page, 'preview-and-video');
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    await local.stop();
    site.close();
  }
});
