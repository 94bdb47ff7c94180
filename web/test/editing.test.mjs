// Editing by keyboard, Japanese input through an input-method composition, and reloading.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, saved, shot, stored, smallWorld, until, cardPoint } from './harness.mjs';

let server, browser;
before(async () => {
  server = await startServer({ world: smallWorld() });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

/**
 * Enter as an input method sends it while converting: key code 229, no character. The
 * keydown reaches the page; the input method, not the page, decides what it means.
 */
async function imeEnter(cdp) {
  const key = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

/** The id of the topic with this title in the page's copy of the world. */
function idOf(page, title) {
  return page.evaluate((t) => window.vantorelTest.topics().find((n) => n.title === t)?.id ?? null, title);
}

test('topics and posts by keyboard, Japanese through a composition, all there after reload', async () => {
  const page = await openPage(browser, server);
  const cdp = await page.context().newCDPSession(page);

  // Select the root by clicking its card, then build topics with Tab and Enter.
  await page.evaluate(() => window.vantorelTest.jump('root'));
  await page.keyboard.press('Tab');
  await page.waitForSelector('.title-editor.open');
  await page.keyboard.type('買い物');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.title-editor.open');
  await page.keyboard.type('宿題　全角スペース、句読点。');
  await page.keyboard.press('Tab');
  await page.waitForSelector('.title-editor.open');

  // A title typed through the input method: Enter while composing confirms the conversion
  // only; the editor stays open until the next Enter.
  await cdp.send('Input.imeSetComposition', { text: 'すうがく', selectionStart: 4, selectionEnd: 4 });
  await imeEnter(cdp);
  await page.dispatchEvent('.title-editor', 'keydown', { key: 'Enter', keyCode: 13, isComposing: true });
  assert.equal(await page.isVisible('.title-editor.open'), true, 'Enter inside a composition closed the editor');
  await cdp.send('Input.insertText', { text: '数学' });
  await page.keyboard.press('Enter');
  await page.waitForSelector('.title-editor.open', { state: 'hidden' });

  const shopping = await idOf(page, '買い物');
  const homework = await idOf(page, '宿題　全角スペース、句読点。');
  const math = await idOf(page, '数学');
  assert.ok(shopping && homework && math, 'all three topics exist');
  assert.equal(await page.evaluate((id) => window.vantorelTest.parentOf(id), homework), 'root');
  assert.equal(await page.evaluate((id) => window.vantorelTest.parentOf(id), math), homework);

  // Posts in the panel: a composition's Enter never sends.
  await page.evaluate((id) => window.vantorelTest.jump(id), math);
  const composer = page.locator('.composer-text');
  await composer.click();
  await cdp.send('Input.imeSetComposition', { text: 'びぶん', selectionStart: 3, selectionEnd: 3 });
  await imeEnter(cdp);
  await page.dispatchEvent('.composer-text', 'keydown', { key: 'Enter', keyCode: 13, isComposing: true });
  await page.dispatchEvent('.composer-text', 'keydown', { key: 'Enter', keyCode: 229 });
  assert.equal(await page.locator('.posts .post').count(), 0, 'Enter inside a composition sent the post');
  await cdp.send('Input.insertText', { text: '微分' });
  await page.keyboard.type('と積分');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('二行目');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.posts .post');
  assert.equal(await composer.inputValue(), '');
  await composer.fill('相手の言葉');
  await page.selectOption('.by', '');
  await page.keyboard.press('Enter');
  await until(page, () => document.querySelectorAll('.posts .post').length === 2);
  await page.locator('.posts .post').first().hover();
  await page.locator('.posts .post').first().locator('.star').click();

  await saved(page);
  await shot(page, 'map-and-panel');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(100);
  await shot(page, 'map-and-panel-dark');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.deepEqual(page.problems, []);

  // What the back end holds is what was typed.
  const doc = await stored(server);
  assert.equal(doc.nodes[math].title, '数学');
  assert.deepEqual(
    doc.nodes[math].posts.map((p) => [p.text, p.by ?? null, !!p.star]),
    [
      ['微分と積分\n二行目', 'me', true],
      ['相手の言葉', null, false],
    ],
  );

  // After a reload the page shows the same world and topics.
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  assert.equal(await idOf(page, '数学'), math);
  await page.evaluate((id) => window.vantorelTest.jump(id), math);
  await page.waitForSelector('.post.mine .bubble');
  assert.match(await page.locator('.post.mine .bubble').innerText(), /微分と積分\n二行目/);
  assert.equal(await page.locator('.post.other .who').innerText(), '相手');
  await page.close();
});

/** Waits until the open world's row in the side list shows `n` topics. */
function listCount(page, n) {
  return until(
    page,
    (t) => document.querySelector('.world-list li.current .world-meta')?.textContent.startsWith(t),
    `${n} 件`,
    { message: `${n} topics in the list` },
  );
}

test('undo and redo cover adding, renaming, moving and deleting', async () => {
  const page = await openPage(browser, server);
  const before = await page.evaluate(() => JSON.stringify(window.vantorelTest.snapshot().nodes));
  const topics = await page.evaluate(() => window.vantorelTest.topics().length - 1);
  await listCount(page, topics);
  await page.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  await page.keyboard.press('Tab');
  await page.keyboard.type('子');
  await page.keyboard.press('Enter');
  await page.keyboard.press('F2');
  await page.keyboard.type('名前を変えた');
  await page.keyboard.press('Enter');
  const id = await idOf(page, '名前を変えた');
  assert.ok(id);
  await listCount(page, topics + 1);
  await page.keyboard.press('Delete');
  assert.equal(await idOf(page, '名前を変えた'), null);
  await listCount(page, topics);
  await page.keyboard.press('Control+z');
  assert.equal(await idOf(page, '名前を変えた'), id);
  await listCount(page, topics + 1);
  await page.keyboard.press('Control+z');
  assert.equal(await idOf(page, '子'), id);
  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(() => JSON.stringify(window.vantorelTest.snapshot().nodes)), before);
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await idOf(page, '子'), id);
  await saved(page);
  assert.equal((await stored(server)).nodes[id].title, '子');
  await page.close();
});

test('world text is shown as text, never as markup, under the page policy', async () => {
  const page = await openPage(browser, server);
  await page.evaluate(() => window.vantorelTest.jump('cccccc'));
  await page.waitForSelector('.post.other .bubble');
  assert.equal(await page.inputValue('.panel-title'), '<img src=x onerror="window.__owned=1">');
  assert.match(await page.locator('.post.other .bubble').innerText(), /<b>太字ではない<\/b>/);
  assert.equal(await page.locator('.post.other .who').innerText(), '先生');
  assert.equal(await page.locator('.panel img[src="x"], .bubble b').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  const csp = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.match(csp, /script-src( 'sha256-[^']+')+(;|$)/);
  assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);
  // A script put into the page from outside the bundle does not run.
  await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__injected = 1';
    document.body.append(s);
  });
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  await page.close();
});

test('search finds Japanese text in titles and posts and jumps to the topic', async () => {
  const page = await openPage(browser, server);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('リンゴ');
  await page.waitForSelector('.search-results li strong');
  assert.equal(await page.locator('.search-results li strong').first().innerText(), 'りんご');
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.selected() === 'aaaaaa');
  assert.equal(await page.inputValue('.panel-title'), 'りんご');
  // Full-width letters find half-width ones and the other way round; posts are searched too.
  await page.fill('.search-input', 'ＨＴＴＰＳ://EXAMPLE');
  await page.waitForSelector('.search-results li .snippet');
  assert.match(await page.locator('.search-results li .snippet').first().innerText(), /https:\/\/example\.invalid/);
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.selected() === 'cccccc');
  await page.close();
});

test('links, folding, re-parenting by drag, tidy layout and a video, all undoable', async () => {
  const page = await openPage(browser, server);
  const doc = () => page.evaluate(() => window.vantorelTest.snapshot());
  const start = await doc();

  // A link drawn with L and a click on the other card; selected by a click, removed by Delete.
  await page.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  await page.keyboard.press('l');
  const c = await cardPoint(page, 'cccccc');
  await page.mouse.click(c.x, c.y);
  let d = await doc();
  assert.deepEqual(d.links.at(-1), { a: 'aaaaaa', b: 'cccccc' });
  await page.waitForSelector('.link-bar:not([hidden])');
  await page.check('.link-bar input[type=checkbox]');
  assert.equal((await doc()).links.at(-1).kind, 'derive');
  await page.click('.link-bar .danger');
  assert.equal((await doc()).links.length, start.links.length);

  // Folding hides what is below; Space again shows it.
  await page.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.vantorelTest.isHidden('cccccc')), true);
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.vantorelTest.isHidden('cccccc')), false);

  // Dragging a card onto another puts it below that one.
  const a = await cardPoint(page, 'aaaaaa');
  const b = await cardPoint(page, 'bbbbbb');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  assert.equal((await doc()).nodes.aaaaaa.parent, 'bbbbbb');

  // The tidy layout puts the children of a topic in one column, without overlaps.
  await page.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await page.click('button[title="選んだトピックの下を整える"]');
  d = await doc();
  assert.equal(d.nodes.aaaaaa.x, d.nodes.cccccc.x);
  const boxes = await page.evaluate(() => ['aaaaaa', 'cccccc'].map((i) => window.vantorelTest.box(i).h));
  assert.ok(
    Math.abs(d.nodes.aaaaaa.y - d.nodes.cccccc.y) >= (boxes[0] + boxes[1]) / 2,
    'siblings overlap after tidying',
  );

  // A video by its address, with the start second from the address.
  await page.click('.add-video summary');
  await page.fill('.add-video input', 'https://youtu.be/dQw4w9WgXcQ?t=1m30s');
  await page.press('.add-video input', 'Enter');
  d = await doc();
  assert.deepEqual([d.nodes.bbbbbb.yt, d.nodes.bbbbbb.ytT], ['dQw4w9WgXcQ', 90]);
  await page.waitForSelector('.player .thumb');
  assert.equal(await page.locator('.player iframe').count(), 0, 'the player loads only when asked');

  // Everything above goes back step by step.
  await page.locator('.map').focus();
  for (let i = 0; i < 12 && (await page.evaluate(() => window.vantorelTest.canUndo())); i++)
    await page.keyboard.press('Control+z');
  d = await doc();
  for (const id of Object.keys(start.nodes)) {
    assert.deepEqual({ ...d.nodes[id], updated: 0 }, { ...start.nodes[id], updated: 0 }, id);
  }
  assert.deepEqual(d.links, start.links);
  await saved(page);
  assert.deepEqual(page.problems, []);
  await page.close();
});
