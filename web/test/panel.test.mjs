// The topic panel acts on the post the user clicked and keeps what was typed: while an edit box
// is open, while a picture is on its way, when the topic goes away.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, freshPage, cardPoint, saved, stored, until, pastePicture, noticeButton, gate } from './harness.mjs';

const world = () => ({
  name: 'パネルの世界',
  nodes: {
    root: { id: 'root', parent: null, title: 'まんなか', x: 0, y: 0 },
    aaaaaa: {
      id: 'aaaaaa',
      parent: 'root',
      title: 'A',
      x: 260,
      y: -60,
      posts: ['P0', 'P1', 'P2', 'P3'].map((text, i) => ({ text, by: 'me', at: 1000 + i })),
    },
    bbbbbb: { id: 'bbbbbb', parent: 'root', title: 'B', x: 260, y: 60, posts: [{ text: 'やあ', by: '田中', at: 5 }] },
  },
});

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** A page on a fresh copy of the world above, with topic A shown. */
async function fresh(t) {
  const [server, page] = await freshPage(browser, t, { world: world() });
  await page.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  return [server, page];
}

/** Clicks a button of the post row that shows `text`. */
const click = (page, text, label) =>
  page.locator('.posts > li', { hasText: text }).locator(`button[aria-label="${label}"]`).click();
const posts = async (server) => (await stored(server)).nodes.aaaaaa.posts.map((p) => p.text + (p.star ? '*' : ''));

test('with an edit box open, star and delete act on the posts clicked and the box keeps its text', async (t) => {
  const [server, page] = await fresh(t);
  await click(page, 'P3', 'メモを編集');
  await page.fill('.post-edit', 'P3 を書き直し');
  await click(page, 'P0', 'メモを削除');
  await click(page, 'P1', '星を付ける');
  assert.equal(await page.inputValue('.post-edit'), 'P3 を書き直し');
  await page.press('.post-edit', 'Control+Enter');
  await saved(page);
  assert.deepEqual(await posts(server), ['P1*', 'P2', 'P3 を書き直し']);
});

test('the author shown in the composer is the one the post gets', async (t) => {
  const [server, page] = await fresh(t);
  await page.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await page.selectOption('.by', '田中');
  await page.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  assert.equal(await page.inputValue('.by'), 'me');
  await page.fill('.composer-text', 'わたし');
  await page.press('.composer-text', 'Enter');
  await saved(page);
  assert.equal((await stored(server)).nodes.aaaaaa.posts.at(-1).by, 'me');
});

test('the undo of the delete notice brings back that post only', async (t) => {
  const [server, page] = await fresh(t);
  await click(page, 'P0', 'メモを削除');
  const undo = await noticeButton(page, 'メモを削除しました');
  await page.fill('.composer-text', 'あとの');
  await page.press('.composer-text', 'Enter');
  await undo();
  await saved(page);
  assert.deepEqual(await posts(server), ['P1', 'P2', 'P3', 'あとの']);
});

test('a post is not sent without the picture that is still on its way', async (t) => {
  const [server, page] = await fresh(t);
  const upload = gate();
  await page.route('**/api/image', async (route) => {
    await upload.wait;
    await route.continue();
  });
  await page.fill('.composer-text', '写真つき');
  await pastePicture(page, '.composer-text');
  await page.press('.composer-text', 'Enter');
  await page.waitForSelector('.toast:has-text("終わってから送って")');
  upload.open();
  await until(page, () => window.vantorelTest.panelHasPicture(), null, { message: 'the picture attached' });
  await page.press('.composer-text', 'Enter');
  await saved(page);
  const last = (await stored(server)).nodes.aaaaaa.posts.at(-1);
  assert.equal(last.text, '写真つき');
  assert.match(last.img, /^images\//);
});

test('text in an edit box whose topic is deleted comes back in the composer', async (t) => {
  const [, page] = await fresh(t);
  await click(page, 'P1', 'メモを編集');
  await page.fill('.post-edit', '長い書きかけ');
  // The topic has posts: the deletion is confirmed first.
  await page.evaluate(() => void window.vantorelTest.deleteSelection());
  await page.getByRole('button', { name: '削除する' }).click();
  await page.waitForSelector('.toast:has-text("入力欄に戻しました")');
  assert.equal(await page.inputValue('.composer-text'), '長い書きかけ');
});

test('a video stored as an address is played by its id and start; one that cannot be read can be removed', async (t) => {
  const [server, page] = await fresh(t);
  const show = (yt) => page.evaluate((yt) => window.vantorelTest.editTopic('aaaaaa', { yt }, { label: 'テスト' }), yt);

  await show('https://youtu.be/dQw4w9WgXcQ?t=1m5s');
  assert.match(await page.getAttribute('.video img', 'src'), /\/vi\/dQw4w9WgXcQ\//);
  assert.equal(await page.inputValue('.video .start'), '65');

  await show('動画のつもり');
  await page.waitForSelector('.video p:has-text("読み取れません")');
  await page.click('.video button:has-text("動画を外す")');
  await saved(page);
  assert.equal((await stored(server)).nodes.aaaaaa.yt, undefined);
});

test("the composer keeps two lines however its topic is opened (click, search, keys) in the window's size", async (t) => {
  const [, page] = await freshPage(browser, t, { world: world() }, { viewport: { width: 1320, height: 860 } });
  const height = () => page.locator('.composer-text').evaluate((e) => e.getBoundingClientRect().height);
  const line = await page.locator('.composer-text').evaluate((e) => parseFloat(getComputedStyle(e).lineHeight));
  const p = await cardPoint(page, 'aaaaaa');
  await page.mouse.click(p.x, p.y);
  await until(page, () => window.vantorelTest.panelTopic() === 'aaaaaa');
  assert.ok((await height()) >= 2 * line, `by click: ${await height()}`);
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  await page.fill('.search-input', 'B');
  await page.press('.search-input', 'Enter');
  await until(page, () => window.vantorelTest.panelTopic() === 'bbbbbb');
  assert.ok((await height()) >= 2 * line, `by search: ${await height()}`);
  await page.reload();
  await until(page, () => !!window.vantorelTest?.ready());
  await page.evaluate(() => window.vantorelTest.select(['root']));
  await page.locator('.map').focus();
  await page.keyboard.press('ArrowRight');
  await until(page, () => !!window.vantorelTest.panelTopic() && window.vantorelTest.panelTopic() !== 'root');
  assert.ok((await height()) >= 2 * line, `by keys: ${await height()}`);
});
