// The side list of worlds tells the truth: a world just left shows its new count and last save,
// and a change made elsewhere shows once the window has the focus again.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { utimesSync } from 'node:fs';
import { join } from 'node:path';
import { launch, freshPage, openPage, saved, shot, until } from './harness.mjs';

const world = (name, count) => ({
  name,
  nodes: Object.fromEntries([
    ['root', { id: 'root', parent: null, title: name, x: 0, y: 0 }],
    ...Array.from({ length: count }, (_, i) => [
      `t${i}`,
      { id: `t${i}`, parent: 'root', title: `${i}`, x: 260, y: i * 60 },
    ]),
  ]),
  links: [],
});

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** What the list says under the world named `name`: "3 件 ・ たった今". */
const meta = (page, name) =>
  page.evaluate(
    (n) =>
      [...document.querySelectorAll('.world-list li')]
        .find((li) => li.querySelector('.world-name')?.textContent === n)
        ?.querySelector('.world-meta').textContent,
    name,
  );

/** Waits until the row of world `name` says `text`. */
async function says(page, name, text) {
  const end = Date.now() + 15000;
  while ((await meta(page, name)) !== text) {
    if (Date.now() > end) assert.fail(`the row of ${name} says ${await meta(page, name)}, not ${text}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('a world just left shows its new count and 「たった今」; a change from elsewhere shows on focus', async (t) => {
  const [server, page] = await freshPage(browser, t, {
    world: world('はじめの世界', 2),
    worlds: { other: world('となりの世界', 1), third: world('みっつめ', 0) },
  });
  // Every world was last saved ten minutes ago.
  const old = new Date(Date.now() - 10 * 60000);
  for (const f of ['data.json', 'worlds/other.json', 'worlds/third.json']) utimesSync(join(server.home, f), old, old);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await says(page, 'みっつめ', '0 件 ・ 10分前');

  await page.evaluate(() => {
    for (const title of ['三', '四', '五']) window.vantorelTest.addTopic('root', { title, x: 260, y: 400 });
  });
  await page.click('.world-list li:has-text("となりの世界") button.world');
  await until(page, () => window.vantorelTest.world() === 'other');
  assert.equal(await meta(page, 'はじめの世界'), '5 件 ・ たった今');
  assert.equal(await meta(page, 'となりの世界'), '1 件 ・ 10分前');

  // Another page of the same browser adds a topic to the third world.
  const second = await openPage(browser, server, { context: page.context() });
  await second.evaluate(() => window.vantorelTest.open('third'));
  await second.evaluate(() => window.vantorelTest.addTopic('root', { title: 'よそで足した', x: 260, y: 0 }));
  await saved(second);
  await second.close();
  assert.equal(await meta(page, 'みっつめ'), '0 件 ・ 10分前');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await says(page, 'みっつめ', '1 件 ・ たった今');
  await shot(page, 'world-list-after-switch');
  assert.deepEqual(page.problems, []);
});
