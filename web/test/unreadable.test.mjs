// A world whose file cannot be read is never shown as an empty map: the list marks it, opening it
// says what is wrong with which file, and its earlier states open as a new world. The damaged
// file stays as it was.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, freshPage, startServer, offline, until, shot } from './harness.mjs';

const world = (name, titles) => ({
  name,
  nodes: Object.fromEntries([
    ['root', { id: 'root', parent: null, title: name, x: 0, y: 0 }],
    ...titles.map((title, i) => [`t${i}`, { id: `t${i}`, parent: 'root', title, x: 260, y: i * 60 }]),
  ]),
  links: [],
});

const DAMAGED = '{"name":"旅の記録","nodes":{"root":{"id":"ro';

/** Puts a damaged world `id` in the data home, with a readable day copy of yesterday. */
function damage(home, id) {
  mkdirSync(join(home, 'worlds'), { recursive: true });
  writeFileSync(join(home, 'worlds', `${id}.json`), DAMAGED);
  const y = new Date(Date.now() - 86400000);
  const date = `${y.getFullYear()}-${String(y.getMonth() + 1).padStart(2, '0')}-${String(y.getDate()).padStart(2, '0')}`;
  mkdirSync(join(home, 'バックアップ'), { recursive: true });
  const copy = JSON.stringify(world('旅の記録', ['京都', '奈良']));
  writeFileSync(join(home, 'バックアップ', `${id}-${date}.json.gz`), gzipSync(copy));
}

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

test('a world that cannot be read is marked, explained, and its earlier state opens as a new world', async (t) => {
  const [server, page] = await freshPage(browser, t, { world: world('はじめ', ['一']) });
  damage(server.home, 'trip');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const row = page.locator('.world-list li', { hasText: '読み取れません' });
  await row.waitFor();
  assert.match(await row.locator('.world-meta').getAttribute('title'), /worlds\/trip\.json/);

  await row.locator('button.world').click();
  const box = page.locator('.load-error');
  await box.waitFor();
  const text = await box.innerText();
  assert.match(text, /世界のファイル「worlds\/trip\.json」を読み取れません（壊れています）/);
  assert.match(text, /以前の状態から、新しい世界として開き直せます/);
  // The open world stays the one that could be read; nothing was saved over the damaged file.
  assert.equal(await page.evaluate(() => window.vantorelTest.world()), 'main');
  await shot(page, 'unreadable-world');
  // Back to the world that stayed open, then the way to the earlier states.
  await box.getByRole('button', { name: '戻る' }).click();
  assert.equal(await box.count(), 0);
  await row.locator('button.world').click();
  await box.getByRole('button', { name: '以前の状態' }).click();
  await page.locator('.history-row').first().click();
  await page.locator('.history-banner').waitFor();
  assert.equal(await page.getByRole('button', { name: 'この状態に戻す' }).count(), 0);
  assert.match(await page.locator('.history-preview').innerText(), /今のファイルは読み取れないので/);
  await shot(page, 'unreadable-world-history');
  await page.getByRole('button', { name: '新しい世界として開く' }).click();
  await until(
    page,
    () => window.vantorelTest.world() !== 'main' && document.querySelector('.load-error') === null,
    null,
    {
      message: 'the earlier state opened as a new world',
    },
  );
  const titles = await page.evaluate(() =>
    window.vantorelTest
      .topics()
      .map((n) => n.title)
      .sort(),
  );
  assert.deepEqual(titles, ['京都', '奈良', '旅の記録']);
  assert.equal(readFileSync(join(server.home, 'worlds', 'trip.json'), 'utf8'), DAMAGED);
  assert.deepEqual(page.problems, []);
});

test('when the first world cannot be read at the start, the page says so and the others stay within reach', async (t) => {
  const server = await startServer({ world: world('はじめ', ['一']), worlds: { other: world('となり', ['二']) } });
  writeFileSync(join(server.home, 'data.json'), '');
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ja-JP' });
  t.after(async () => {
    await ctx.close();
    await server.stop();
  });
  await offline(ctx);
  const page = await ctx.newPage();
  await page.addInitScript(() => localStorage.setItem('vantorel.seen.main', '1'));
  await page.goto(server.url);
  const box = page.locator('.load-error');
  await box.waitFor();
  assert.match(await box.innerText(), /世界のファイル「data\.json」を読み取れません（中身が空です）/);
  await page.locator('.world-list li', { hasText: 'となり' }).locator('button.world').click();
  await until(page, () => window.vantorelTest?.world() === 'other' && !document.querySelector('.load-error'), null, {
    message: 'the other world to open',
  });
  assert.equal(readFileSync(join(server.home, 'data.json'), 'utf8'), '');
});
