// Switching worlds while something is still under way: text being typed, a picture on its
// way, a slow world, a double click. Each belongs to the world it was started in.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, offline, saved, stored, until, pastePicture, gate } from './harness.mjs';
import { pictureUrl } from '../src/media.js';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const world = (name, posts) => ({
  name,
  nodes: { root: { id: 'root', parent: null, title: name, x: 0, y: 0, ...(posts ? { posts } : {}) } },
  links: [],
});

let server, browser;
before(async () => {
  server = await startServer({
    world: world('せかいA', [{ text: 'もとの文', by: 'me', at: 5 }]),
    worlds: { other: world('せかいB'), slow: world('おそい') },
  });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Holds back the answers for world `id` until the returned function is called. */
async function holdWorld(page, id) {
  const held = gate();
  await page.route('**/api/data', async (route) => {
    if (route.request().headers()['x-world'] === id) await held.wait;
    await route.continue();
  });
  return held.open;
}

async function openFromList(page, name, id) {
  await page.click(`.world-list li:has-text("${name}") button.world`);
  await until(page, (w) => window.vantorelTest.world() === w, id, { message: `${name} open` });
}

test('a post being edited and a picture on its way stay in the world they were started in', async (t) => {
  const page = await openPage(browser, server);
  t.after(() => page.close());
  await page.waitForSelector('.world-list li:has-text("せかいB")');
  await page.evaluate(() => window.vantorelTest.jump('root'));
  await page.click('.post button[aria-label="メモを編集"]');
  await page.fill('.post-edit', '書きかけの文');
  await openFromList(page, 'せかいB', 'other');
  assert.deepEqual(
    (await stored(server, 'main')).nodes.root.posts.map((p) => p.text),
    ['書きかけの文'],
  );
  assert.equal((await stored(server, 'other')).nodes.root.posts, undefined);

  // A picture pasted on the map of B whose upload ends after A is open again.
  const upload = gate();
  await page.route('**/api/image', async (route) => {
    await upload.wait;
    await route.continue();
  });
  await page.evaluate(() => window.vantorelTest.jump('root'));
  await pastePicture(page, '.map');
  await openFromList(page, 'せかいA', 'main');
  upload.open();
  await page.waitForSelector('.toast:has-text("画像は付けませんでした")');
  await saved(page);
  assert.equal((await stored(server, 'main')).nodes.root.img, undefined);
  assert.equal((await stored(server, 'other')).nodes.root.img, undefined);
});

test('a post edit begun while another world is on its way is kept for its own world', async (t) => {
  const page = await openPage(browser, server);
  t.after(() => page.close());
  const release = await holdWorld(page, 'other');
  await page.evaluate(() => {
    window.vantorelTest.jump('root');
    window.vantorelTest.open('other');
  });
  await page.click('.post button[aria-label="メモを編集"]');
  await page.fill('.post-edit', 'Aで書いた');
  release();
  await until(page, () => window.vantorelTest.world() === 'other', null, { message: 'B open' });
  await saved(page);
  assert.equal((await stored(server, 'other')).nodes.root.posts, undefined);
  // Kept in the browser's storage for A, and sent when A is opened again.
  await page.evaluate(() => window.vantorelTest.open('main'));
  await saved(page);
  assert.ok((await stored(server, 'main')).nodes.root.posts.some((p) => p.text === 'Aで書いた'));
});

test('of two quick clicks on worlds the later one wins, even when the first answers later', async (t) => {
  const page = await openPage(browser, server);
  t.after(() => page.close());
  const release = await holdWorld(page, 'slow');
  await page.waitForSelector('.world-list li:has-text("おそい")');
  const late = page.evaluate(() => window.vantorelTest.open('slow'));
  await openFromList(page, 'せかいB', 'other');
  release();
  assert.equal(await late, true, 'the first opening ended without failing');
  assert.equal(
    await page.evaluate(() => [window.vantorelTest.world(), window.vantorelTest.snapshot().name].join()),
    'other,せかいB',
  );
});

test('a double click on 作る makes one world', async (t) => {
  const page = await openPage(browser, server);
  t.after(() => page.close());
  const count = async () => (await (await fetch(new URL('/api/worlds', server.url))).json()).length;
  const before = await count();
  let asked = 0;
  page.on('request', (r) => r.url().endsWith('/api/worlds/new') && asked++);
  await page.click('.side-head button');
  await page.dblclick('.dialog footer button.primary');
  await until(page, (w) => window.vantorelTest.world() !== w, 'main', { message: 'the new world open' });
  assert.equal(asked, 1);
  assert.equal(await count(), before + 1);
});

test('picture references lead only into the back end picture folders', () => {
  const cases = [
    ['images/a.png', '/images/a.png'],
    ['gimg/写真 1.jpg', `/gimg/${encodeURIComponent('写真 1.jpg')}`],
    ['images/..', null],
    ['gimg/.', null],
    ['images/../data.json', null],
    ['images/a\\b.png', null],
    ['/images/a.png', null],
    ['http://example.invalid/a.png', null],
    ['', null],
  ];
  for (const [ref, url] of cases) assert.equal(pictureUrl(ref), url, ref);
});

test('a rename begun while another world is on its way goes to the world it was begun on', async (t) => {
  const page = await openPage(browser, server);
  t.after(() => page.close());
  await page.waitForSelector('.world-list li:has-text("せかいB")');
  const release = await holdWorld(page, 'other');
  await page.evaluate(() => {
    window.vantorelTest.open('other');
  });
  await page.click('.world-title');
  await page.fill('.world-title-input', 'Aの新しい名前');
  release();
  await until(page, () => window.vantorelTest.world() === 'other', null, { message: 'B open' });
  assert.equal(await page.locator('.world-title-input').count(), 0, 'the name box closed with its world');
  await saved(page);
  assert.equal((await stored(server, 'other')).name, 'せかいB');
  await openFromList(page, 'せかいA', 'main');
  await saved(page);
  assert.equal((await stored(server, 'main')).name, 'Aの新しい名前');
  await page.evaluate(() => window.vantorelTest.setName('せかいA', { label: 'テスト' }));
  await saved(page);
});

test('a save that lands after another world opened leaves nothing to send again', async (t) => {
  const own = await startServer({ world: world('せかいA'), worlds: { other: world('せかいB') } });
  const page = await openPage(browser, own);
  t.after(async () => {
    await page.close();
    await own.stop();
  });
  const held = gate();
  await page.route('**/api/data/patch', async (route) => {
    await held.wait;
    await route.continue();
  });
  await page.evaluate(() => window.vantorelTest.setName('遅れて届く名前', { label: 'テスト' }));
  await page.evaluate(() => {
    window.vantorelTest.open('other');
  });
  // Opening waits a few seconds for the save, then goes on without it.
  await until(page, () => window.vantorelTest.world() === 'other', null, { message: 'B open' });
  const landed = page.waitForResponse((r) => r.url().endsWith('/api/data/patch'));
  held.open();
  await landed;
  assert.equal((await stored(own, 'main')).name, '遅れて届く名前');
  await until(page, () => !localStorage.getItem('vantorel.unsaved.main'), null, {
    message: 'the stored change gone from the stash',
  });
});

test('a start without the back end opens the last world once it answers; an unreadable one is reported', async (t) => {
  const own = await startServer({ world: world('せかいA'), worlds: { other: world('しごと') } });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ja-JP' });
  t.after(async () => {
    await context.close();
    await own.stop();
  });
  await offline(context);
  const page = await context.newPage();
  await page.addInitScript(() =>
    localStorage.setItem('vantorel.world', localStorage.getItem('vantorel.world') || 'other'),
  );
  let down = true;
  await page.route('**/api/**', (route) => (down ? route.abort('connectionrefused') : route.continue()));
  await page.goto(own.url);
  await page.waitForSelector('.load-error button');
  down = false;
  await page.click('.load-error button');
  await until(page, () => window.vantorelTest.world() === 'other', null, { message: 'the last world open' });
  await page.waitForSelector('.world-list li:has-text("せかいA")');

  writeFileSync(join(own.home, 'worlds', 'other.json'), '{"nodes": {');
  await page.reload();
  await page.waitForSelector('.toast:has-text("前回の世界を開けなかった")');
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), 'main');
});

test('a world moved to the trash elsewhere is left for the first world, not shown empty and recreated', async (t) => {
  const own = await startServer({ world: world('せかいA'), worlds: { keep: world('しごと') } });
  const page = await openPage(browser, own);
  t.after(async () => {
    await page.context().close();
    await own.stop();
  });
  const ids = async () => (await (await fetch(new URL('/api/worlds', own.url))).json()).map((w) => w.id);
  await page.waitForSelector('.world-list li:has-text("しごと")');
  await openFromList(page, 'しごと', 'keep');
  await page.evaluate(() => window.vantorelTest.setName('しごと（改）', { label: 'テスト' }));
  await saved(page);

  // Another window deletes it; this one notices on its next poll.
  const r = await fetch(new URL('/api/worlds/delete', own.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-World': 'main' },
    body: JSON.stringify({ id: 'keep' }),
  });
  assert.equal((await r.json()).ok, true);
  await page.waitForSelector('.toast:has-text("ゴミ箱へ移されていた")', { timeout: 15000 });
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), 'main');

  // Remembered from before: the next start does the same.
  await page.evaluate(() => localStorage.setItem('vantorel.world', 'keep'));
  await page.reload();
  await page.waitForSelector('.toast:has-text("ゴミ箱へ移されていた")');
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), 'main');
  assert.deepEqual(await ids(), ['main']);
});
