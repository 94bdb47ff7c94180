// The page as a newcomer meets it, on the sample world at the window's size: deleting asks
// first where more than a bare topic goes, drafts stay with their topics, and titles behave
// alike in the panel and on the map.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, utimesSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, startServer, openPage, saved, shot, until } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sample = JSON.parse(readFileSync(resolve(here, '../../resources/sample/data.json'), 'utf8'));
const id = (title) => Object.values(sample.nodes).find((n) => n.title === title).id;

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

async function samplePage(t) {
  const server = await startServer({ world: sample });
  const page = await openPage(browser, server, { viewport: { width: 1320, height: 860 } });
  t.after(async () => {
    await page.context().close();
    await server.stop();
  });
  return [server, page];
}

async function selectOnMap(page, topic) {
  await page.evaluate((i) => window.vantorel.jump(i), topic);
  await until(page, (i) => window.vantorel.panel.id === i && document.activeElement === window.vantorel.mapHost, topic);
}

test('deleting a topic with posts asks first, Escape keeps it, and the selection then goes to a sibling, not the parent', async (t) => {
  const [server, page] = await samplePage(t);
  const count = () => page.evaluate(() => window.vantorel.doc.topicCount);
  const before = await count();
  await selectOnMap(page, id('持ち物'));
  await page.keyboard.press('Backspace');
  const dialog = page.getByRole('dialog', { name: '削除しますか？' });
  await dialog.waitFor();
  assert.match(await dialog.innerText(), /1 件のトピックと 2 件のメモを削除します。/);
  await shot(page, 'delete-confirm');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await count(), before);

  await page.keyboard.press('Backspace');
  await dialog.waitFor();
  await page.keyboard.press('Enter');
  await until(page, (n) => window.vantorel.doc.topicCount === n - 1, before);
  assert.equal(await page.evaluate(() => window.vantorel.view.primary), id('行きたいお店'));
  await saved(page);
  assert.equal(server.readWorld().nodes[id('持ち物')], undefined);

  // A bare topic goes without a question.
  await page.evaluate(() => window.vantorel.addChild());
  await page.keyboard.type('すぐ消す');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Delete');
  await until(page, (n) => window.vantorel.doc.topicCount === n - 1, before);
  assert.equal(await page.getByRole('dialog').count(), 0);
});

test('a post being written stays with its topic, when another topic is opened and over a reload', async (t) => {
  const [server, page] = await samplePage(t);
  const composer = page.getByLabel('メモを書く');
  await selectOnMap(page, id('日程'));
  await composer.fill('二日目は嵐山');
  await selectOnMap(page, id('行きたいお店'));
  assert.equal(await composer.inputValue(), '');
  await page.getByRole('button', { name: '追加', exact: true }).click();
  await selectOnMap(page, id('日程'));
  assert.equal(await composer.inputValue(), '二日目は嵐山');
  await page.reload();
  await until(page, () => !!window.vantorel?.doc);
  await selectOnMap(page, id('日程'));
  assert.equal(await composer.inputValue(), '二日目は嵐山');
  await composer.press('Enter');
  await saved(page);
  assert.equal(server.readWorld().nodes[id('日程')].posts.at(-1).text, '二日目は嵐山');
  assert.equal(server.readWorld().nodes[id('行きたいお店')].posts.length, sample.nodes[id('行きたいお店')].posts.length);
  await selectOnMap(page, id('行きたいお店'));
  await selectOnMap(page, id('日程'));
  assert.equal(await composer.inputValue(), '', 'an added post leaves no draft');
});

test('titles: Enter confirms in the panel as on the map, blank lines at the end go, and Escape drops a new unnamed topic', async (t) => {
  const [server, page] = await samplePage(t);
  await selectOnMap(page, id('持ち物'));
  const title = page.locator('.panel-title');
  await title.fill('荷物');
  await title.press('Shift+Enter');
  await title.type('（二泊分）');
  await title.press('Enter');
  await until(page, () => document.activeElement === window.vantorel.mapHost);
  await title.fill('荷物\n\n');
  await title.press('Enter');
  await saved(page);
  assert.equal(server.readWorld().nodes[id('持ち物')].title, '荷物');

  const before = await page.evaluate(() => window.vantorel.doc.topicCount);
  await page.keyboard.press('Tab');
  await page.keyboard.type('やっぱりいらない');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.vantorel.doc.topicCount), before);
});

test('the world list says when the open world last changed, following its saves', async (t) => {
  const server = await startServer({ world: sample });
  const old = new Date(Date.now() - 13 * 60000);
  utimesSync(join(server.home, 'data.json'), old, old);
  const page = await openPage(browser, server, { viewport: { width: 1320, height: 860 } });
  t.after(async () => {
    await page.context().close();
    await server.stop();
  });
  const meta = page.locator('.world-list li.current .world-meta');
  await until(page, () => /13分前/.test(document.querySelector('.world-list li.current .world-meta')?.textContent));
  await selectOnMap(page, id('日程'));
  await page.getByLabel('メモを書く').fill('一日目は清水寺');
  await page.getByLabel('メモを書く').press('Enter');
  await saved(page);
  await until(page, () => /たった今/.test(document.querySelector('.world-list li.current .world-meta').textContent));
  assert.match(await meta.innerText(), /件 ・ たった今/);
});

test('at the window\'s smallest size every tool of the map can be reached', async (t) => {
  const server = await startServer({ world: sample });
  const page = await openPage(browser, server, { viewport: { width: 900, height: 600 } });
  t.after(async () => {
    await page.context().close();
    await server.stop();
  });
  await page.evaluate((i) => window.vantorel.jump(i), id('日程'));
  const hidden = await page.evaluate(() => [...document.querySelectorAll('.topbar button')].filter((b) => !b.hidden).filter((b) => {
    const r = b.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.width === 0 || !(top === b || b.contains(top));
  }).map((b) => b.title || b.textContent));
  assert.deepEqual(hidden, []);
  await shot(page, 'toolbar-900');
});
