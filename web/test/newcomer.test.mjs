// The page as a newcomer meets it, on the sample world at the window's size: deleting asks
// first where more than a bare topic goes, drafts stay with their topics, and titles behave
// alike in the panel and on the map.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, utimesSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, freshPage, startServer, openPage, saved, shot, until, deleteAsked, cardPoint } from './harness.mjs';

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

const samplePage = (t, viewport = { width: 1320, height: 860 }) =>
  freshPage(browser, t, { world: sample }, { viewport });

async function selectOnMap(page, topic) {
  await page.evaluate((i) => window.vantorelTest.jump(i), topic);
  await until(page, (i) => window.vantorelTest.panelTopic() === i && window.vantorelTest.mapFocused(), topic);
}

test('deleting a topic with posts asks first, Escape keeps it, and the selection then goes to a sibling, not the parent', async (t) => {
  const [server, page] = await samplePage(t);
  const count = () => page.evaluate(() => window.vantorelTest.topicCount());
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

  await until(page, () => window.vantorelTest.mapFocused());
  await page.keyboard.press('Backspace');
  await deleteAsked(page);
  await page.keyboard.press('Enter');
  await until(page, (n) => window.vantorelTest.topicCount() === n - 1, before);
  assert.equal(await page.evaluate(() => window.vantorelTest.selected()), id('行きたいお店'));
  await saved(page);
  assert.equal(server.readWorld().nodes[id('持ち物')], undefined);

  // A bare topic goes without a question.
  await page.evaluate(() => window.vantorelTest.addChild());
  await until(page, () => document.activeElement?.classList.contains('title-editor'), null, {
    message: 'the title box open',
  });
  await page.keyboard.type('すぐ消す');
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.mapFocused() && window.vantorelTest.topicCount() > 0, null, {
    message: 'the map has the keys',
  });
  await page.keyboard.press('Delete');
  await until(page, (n) => window.vantorelTest.topicCount() === n - 1, before);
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
  await until(page, () => !!window.vantorelTest?.ready());
  await selectOnMap(page, id('日程'));
  assert.equal(await composer.inputValue(), '二日目は嵐山');
  await composer.press('Enter');
  await saved(page);
  assert.equal(server.readWorld().nodes[id('日程')].posts.at(-1).text, '二日目は嵐山');
  assert.equal(
    server.readWorld().nodes[id('行きたいお店')].posts.length,
    sample.nodes[id('行きたいお店')].posts.length,
  );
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
  await until(page, () => window.vantorelTest.mapFocused());
  await title.fill('荷物\n\n');
  await title.press('Enter');
  await saved(page);
  assert.equal(server.readWorld().nodes[id('持ち物')].title, '荷物');

  const before = await page.evaluate(() => window.vantorelTest.topicCount());
  await until(page, () => window.vantorelTest.mapFocused());
  await page.keyboard.press('Tab');
  await until(page, () => document.activeElement?.classList.contains('title-editor'), null, {
    message: 'the title box open',
  });
  assert.equal(await page.evaluate(() => window.vantorelTest.topicCount()), before + 1);
  await page.keyboard.type('やっぱりいらない');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.vantorelTest.topicCount()), before);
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

test("at the window's smallest size every tool of the map can be reached", async (t) => {
  const [, page] = await samplePage(t, { width: 900, height: 600 });
  await page.evaluate((i) => window.vantorelTest.jump(i), id('日程'));
  const hidden = await page.evaluate(() =>
    [...document.querySelectorAll('.topbar button')]
      .filter((b) => !b.hidden)
      .filter((b) => {
        const r = b.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.width === 0 || !(top === b || b.contains(top));
      })
      .map((b) => b.title || b.textContent),
  );
  assert.deepEqual(hidden, []);
  await shot(page, 'toolbar-900');
});

test('a link between two topics with another between them bends around it, and its bar stays clear of the cards', async (t) => {
  const [, page] = await samplePage(t);
  const [from, to, between] = [id('日程'), id('行きたいお店'), id('持ち物')];
  await selectOnMap(page, from);
  await page.keyboard.press('l');
  await page.locator('.toast', { hasText: 'つなぐ先のトピックをクリック' }).waitFor();
  const target = await cardPoint(page, to);
  await page.mouse.click(target.x, target.y);
  // The hint goes once the link is drawn.
  await page
    .locator('.toast', { hasText: 'つなぐ先のトピックをクリック' })
    .waitFor({ state: 'detached', timeout: 3000 });
  const curve = await page.evaluate(
    ([a, b, mid]) => {
      const vt = window.vantorelTest;
      const at = vt.linkMiddle(vt.links().findIndex((x) => x.a === a && x.b === b));
      const c = vt.card(mid);
      const inside = at.x >= c.x && at.x <= c.x + c.w && at.y >= c.y && at.y <= c.y + c.h;
      return { inside, at };
    },
    [from, to, between],
  );
  assert.equal(curve.inside, false, 'the curve passes beside the card between');
  await page.mouse.click(curve.at.x, curve.at.y);
  await until(page, () => window.vantorelTest.selectedLink() >= 0);
  const bar = await page.locator('.link-bar').boundingBox();
  assert.match(await page.locator('.link-bar').innerText(), /つながり 「日程」 — 「行きたいお店」/);
  const cards = await page.evaluate((ids) => ids.map((i) => window.vantorelTest.card(i)), [from, to]);
  for (const c of cards) {
    const apart = bar.x + bar.width < c.x || c.x + c.w < bar.x || bar.y + bar.height < c.y || c.y + c.h < bar.y;
    assert.ok(apart, `the bar ${JSON.stringify(bar)} covers a card ${JSON.stringify(c)}`);
  }
  await shot(page, 'link-drawing');
});

test('undo reaches back over a switch to another world and back, but not over a change made elsewhere meanwhile', async (t) => {
  const [server, page] = await samplePage(t);
  const exam = JSON.parse(
    readFileSync(resolve(here, '../../resources/sample/worlds/w20260101090000a1b2.json'), 'utf8'),
  );
  await (
    await fetch(new URL('/api/worlds/new', server.url), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: exam.name }),
    })
  ).json();
  const other = (await (await fetch(new URL('/api/worlds', server.url))).json()).find((w) => w.id !== 'main').id;
  await selectOnMap(page, id('日程'));
  await page.locator('.panel-title').fill('日程表');
  await page.locator('.panel-title').press('Enter');
  await selectOnMap(page, id('持ち物'));
  await page.locator('.panel-title').fill('持ち物リスト');
  await page.locator('.panel-title').press('Enter');
  await saved(page);

  // Meanwhile another window renames 持ち物 again.
  await page.evaluate((w) => window.vantorelTest.open(w), other);
  await until(page, (w) => window.vantorelTest.world() === w, other);
  const world = server.readWorld();
  const res = await fetch(new URL('/api/data/patch', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-World': 'main' },
    body: JSON.stringify({
      base: world.rev,
      nodes: { [id('持ち物')]: { ...world.nodes[id('持ち物')], title: '荷物' } },
      meta: {},
    }),
  });
  assert.equal(res.status, 200);
  await page.evaluate(() => window.vantorelTest.open('main'));
  await until(page, () => window.vantorelTest.world() === 'main');

  // The rename of 日程 can still be taken back; the one of 持ち物 cannot (it is theirs now).
  await page.locator('.map').focus();
  await page.keyboard.press('Control+z');
  await saved(page);
  assert.equal(server.readWorld().nodes[id('日程')].title, '日程');
  assert.equal(server.readWorld().nodes[id('持ち物')].title, '荷物');
  assert.equal(await page.evaluate(() => window.vantorelTest.canUndo()), false);
});
