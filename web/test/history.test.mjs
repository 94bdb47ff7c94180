// A world's earlier states from the page: the list by day, a state shown read-only with how it
// differs from now, brought back as a new world, and brought back over the world and undone.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, freshPage, saved, shot, stored, smallWorld, until } from './harness.mjs';

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

/** A day copy of `doc` as the back end keeps it, kept `days` days ago. */
function plantDayCopy(server, doc, days) {
  const when = new Date(Date.now() - days * 86400000);
  const p = (n) => String(n).padStart(2, '0');
  const folder = join(server.home, 'バックアップ');
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `data-${when.getFullYear()}-${p(when.getMonth() + 1)}-${p(when.getDate())}.json.gz`);
  writeFileSync(file, gzipSync(JSON.stringify(doc)));
  utimesSync(file, when, when);
  return when;
}

async function openHistoryFromWorldList(page) {
  const row = page.locator('.world-list li', { hasText: 'テストの世界' });
  await row.hover();
  await row.getByRole('button', { name: '「テストの世界」の以前の状態' }).click();
  await page.getByRole('dialog', { name: /以前の状態/ }).waitFor();
  await page.locator('.history-row').first().waitFor();
}

/** Chooses the newest state whose row says `count` topics. */
async function choose(page, count) {
  await page
    .locator('.history-row', { hasText: `${count} 件` })
    .first()
    .click();
  await page.locator('.history-banner').waitFor();
  await until(page, () => !!document.querySelector('.history-map canvas'), null, { message: 'the map of the state' });
}

test('earlier states: listed by day, shown read-only with the differences, brought back as a new world', async (t) => {
  // The world has a welcome, read already: the world brought back does not show it again.
  const world = { ...smallWorld(), intro: { title: 'ようこそ', body: 'はじめての方へ' } };
  const [server, page] = await freshPage(browser, t, { world });
  const older = {
    ...world,
    nodes: { ...smallWorld().nodes, dddddd: { id: 'dddddd', parent: 'root', title: 'ぶどう', x: 260, y: 180 } },
  };
  const longAgo = plantDayCopy(server, older, 3);
  // Half of the map goes: みかん and the topic below it.
  await page.evaluate(() => window.vantorelTest.removeTopics(['bbbbbb']));
  await saved(page);

  await openHistoryFromWorldList(page);
  const days = await page.locator('.history-day').allTextContents();
  // Each kind of state says what it is.
  for (const kind of await page.locator('.history-kind').all())
    assert.ok((await kind.getAttribute('title')).length > 10, await kind.innerText());
  assert.equal(days[0], '今日');
  assert.equal(
    days.at(-1),
    `${longAgo.getMonth() + 1}月${longAgo.getDate()}日（${'日月火水木金土'[longAgo.getDay()]}）`,
  );
  await shot(page, 'history-list');

  await choose(page, 4);
  const banner = await page.textContent('.history-banner');
  assert.match(banner, /の状態（日ごと）/);
  assert.match(banner, /編集できません/);
  assert.match(
    await page.textContent('.history-diff summary'),
    /この時だけあった 3 件・その後に増えた 0 件・中身が違う 0 件/,
  );
  await page.click('.history-diff summary');
  await page.getByRole('button', { name: 'みかん' }).click();
  await shot(page, 'history-preview');
  assert.equal((await stored(server)).nodes.bbbbbb, undefined, 'looking changes nothing');

  await page.getByRole('button', { name: '新しい世界として開く' }).click();
  await until(page, () => window.vantorelTest.world() !== 'main', null, { message: 'the new world opened' });
  const id = await page.evaluate(() => window.vantorelTest.world());
  const made = await stored(server, id);
  assert.deepEqual(Object.keys(made.nodes).sort(), ['aaaaaa', 'bbbbbb', 'cccccc', 'dddddd', 'root']);
  assert.match(
    made.name,
    new RegExp(`^テストの世界（${longAgo.getFullYear()}年${longAgo.getMonth() + 1}月${longAgo.getDate()}日 の状態）$`),
  );
  await page.locator('.toast', { hasText: 'を新しい世界として開きました' }).waitFor();
  assert.equal(await page.locator('.dialog.intro').count(), 0, 'no welcome for the copy');
  // Its row in the world list shows the date it was brought back from, uncut.
  const row = page.locator(`.world-list .world[title="${made.name}"]`);
  assert.equal(await row.locator('.world-name').innerText(), 'テストの世界');
  const tail = row.locator('.world-name-tail');
  assert.equal(
    await tail.innerText(),
    `${longAgo.getFullYear()}年${longAgo.getMonth() + 1}月${longAgo.getDate()}日 の状態`,
  );
  assert.ok(await tail.evaluate((e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().width > 0));
  await shot(page, 'history-restored-world-list');
  assert.equal((await stored(server)).nodes.bbbbbb, undefined, 'the main world is as it was');
  assert.deepEqual(page.problems, []);
});

test('earlier states: brought back over the world after a confirmation, saved, and undone like any change', async (t) => {
  const [server, page] = await freshPage(browser, t, { world: smallWorld() });
  await page.evaluate(() => window.vantorelTest.removeTopics(['bbbbbb']));
  await saved(page);
  // From the settings this time.
  await page.getByRole('button', { name: '設定とツール' }).click();
  await page.getByRole('button', { name: '以前の状態を見る' }).click();
  await page.locator('.history-row').first().waitFor();
  await choose(page, 3);
  await page.getByRole('button', { name: 'この状態に戻す' }).click();
  const question = page.getByRole('dialog', { name: 'この状態に戻す' });
  assert.match(await question.textContent(), /「テストの世界」を \d+月\d+日 \d\d:\d\d の状態に戻します/);
  // Escape answers the question only; the list stays.
  await page.keyboard.press('Escape');
  await page.locator('.history-banner').waitFor();
  await page.getByRole('button', { name: 'この状態に戻す' }).click();
  await question.getByRole('button', { name: '戻す' }).click();
  await page.locator('.toast', { hasText: 'の状態に戻しました' }).waitFor();
  assert.equal(await page.locator('.history-dialog').count(), 0);
  await saved(page);
  assert.equal((await stored(server)).nodes.cccccc.title, smallWorld().nodes.cccccc.title);

  await page.keyboard.press('Control+z');
  await saved(page);
  const after = await stored(server);
  assert.equal(after.nodes.bbbbbb, undefined);
  assert.equal(after.nodes.cccccc, undefined);
  assert.deepEqual(page.problems, []);
});
