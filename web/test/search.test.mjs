// Search across every world: the open one as it is in the page (edits not yet saved
// included), then the others under their names; a hit in another world opens it at the topic.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, freshPage, gate, saved, shot, until, inView } from './harness.mjs';

const topic = (id, parent, title, x, y, more = {}) => [id, { id, parent, title, x, y, ...more }];
const world = (name, ...topics) => ({
  name,
  nodes: Object.fromEntries([topic('root', null, name, 0, 0), ...topics]),
  links: [],
});

const worlds = () => ({
  world: world(
    'いまの世界',
    topic('aaaaaa', 'root', 'りんごの木', 260, -60),
    topic('bbbbbb', 'root', 'みかん', 260, 60),
  ),
  worlds: {
    kyoto: world(
      '旅の計画',
      topic('kfold1', 'root', '寺めぐり', 260, 0, { fold: true }),
      topic('kinkak', 'kfold1', '金閣寺の拝観', 2600, 1800),
      topic('kposts', 'root', '市場', 260, 120, { posts: [{ text: '錦市場でリンゴ飴を食べたい', by: 'me', at: 1 }] }),
    ),
    notes: world('ノート', topic('nnnnnn', 'root', 'りんご', 260, 0)),
  },
});

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** The lines of the results list: headings as "# name", hits by their titles. */
const lines = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.search-results li')].map((li) =>
      li.classList.contains('search-world')
        ? `# ${li.textContent}`
        : (li.querySelector('strong')?.textContent ?? li.textContent),
    ),
  );

async function search(page, text) {
  await page.keyboard.press('Control+f');
  await page.keyboard.type(text);
  await until(
    page,
    () =>
      document.querySelector('.search-results li') &&
      !document.querySelector('.search-note')?.textContent.includes('探しています'),
    null,
    { message: 'the other worlds searched' },
  );
}

test('a word only in another world is found under its name and opens that world at the topic', async (t) => {
  const [, page] = await freshPage(browser, t, worlds());
  // Without an answer for the other worlds, the open world's hits stay and the list says so.
  await page.route('**/api/search?*', (route) => route.abort());
  await search(page, 'みかん');
  assert.deepEqual(await lines(page), ['みかん', 'ほかの世界は探せませんでした（Vantorel の本体につながりません）']);
  await page.unroute('**/api/search?*');
  await page.keyboard.press('Escape');

  await search(page, '金閣');
  await until(page, () => document.querySelectorAll('.search-results li[role=option]').length === 1);
  assert.deepEqual(await lines(page), ['# 旅の計画', '金閣寺の拝観']);
  await shot(page, 'search-other-world');
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.world() === 'kyoto', null, { message: 'the other world open' });
  await until(page, () => window.vantorelTest.selected() === 'kinkak', null, { message: 'the topic selected' });
  assert.ok(await inView(page, 'kinkak'), 'the topic in view');
  assert.equal(await page.inputValue('.search-input'), '', 'the search stays with the world it was typed in');
  assert.ok(await page.locator('.search-results').isHidden());
  assert.deepEqual(page.problems, []);
});

test("the open world's unsaved title comes first, then each other world under its name", async (t) => {
  const [, page] = await freshPage(browser, t, worlds());
  // Nothing reaches the back end meanwhile: the title is only in the page.
  const held = gate();
  await page.route('**/api/data/patch', async (route) => {
    await held.wait;
    await route.continue();
  });
  await page.evaluate(() => window.vantorelTest.editTopic('bbbbbb', { title: 'りんごジュース' }));
  await search(page, 'りんご');
  assert.deepEqual(await lines(page), [
    '# いまの世界（開いている世界）',
    'りんごの木',
    'りんごジュース',
    '# 旅の計画',
    '市場',
    '# ノート',
    'りんご',
  ]);
  assert.match(await page.locator('.search-results li', { hasText: '市場' }).innerText(), /錦市場でリンゴ飴/);
  await shot(page, 'search-every-world');
  held.open();
  await saved(page);
  // The keys walk across the worlds' hits.
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.world() === 'notes', null, { message: 'ノート open' });
  await until(page, () => window.vantorelTest.selected() === 'nnnnnn');

  // Opened from the list, another world starts with an empty search too.
  await search(page, 'みかん');
  await page.click('.world-list li:has-text("いまの世界") button.world');
  await until(page, () => window.vantorelTest.world() === 'main');
  assert.equal(await page.inputValue('.search-input'), '');
  assert.ok(await page.locator('.search-results').isHidden());
  assert.deepEqual(page.problems, []);
});
