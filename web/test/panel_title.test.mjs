// The topic panel names the topic it shows: on every topic of every sample world, at the
// window's usual and smallest sizes, with the AI area shown, the title stays in view, a full
// line tall and uncovered, however far the panel has scrolled; also after the topic gains many
// posts and an AI card.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, shot, until } from './harness.mjs';
import { aiPage } from './fake_ai.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const folder = resolve(here, '../../resources/sample');
const read = (file) => JSON.parse(readFileSync(file, 'utf8'));
const main = read(join(folder, 'data.json'));
const worlds = Object.fromEntries(
  readdirSync(join(folder, 'worlds'))
    .filter((f) => f.endsWith('.json'))
    .map((f) => [basename(f, '.json'), read(join(folder, 'worlds', f))]),
);

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

/** A page on the sample worlds with AI available, their welcomes taken as read. */
async function samplePage(t, viewport) {
  const [server, page] = await aiPage(browser, t, main, {}, { worlds, viewport });
  await page.evaluate((ids) => {
    for (const id of ids) localStorage.setItem(`vantorel.seen.${id}`, '1');
  }, Object.keys(worlds));
  return [server, page];
}

/** Shows topic `id` in the panel and waits until it is laid out (boxes fit in the next frame). */
async function showTopic(page, id) {
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await until(page, (i) => window.vantorelTest.panelTopic() === i, id, { message: `topic ${id} in the panel` });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/** What is wrong with the panel's title as shown now: '' when it is in view, a line tall and uncovered. */
function titleFault() {
  const box = document.querySelector('.panel .panel-title');
  const r = box.getBoundingClientRect();
  const style = getComputedStyle(box);
  const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2;
  if (r.height < line) return `${Math.round(r.height)} px tall, a line is ${Math.round(line)} px`;
  if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth)
    return `out of the window (${Math.round(r.left)}, ${Math.round(r.top)})`;
  const panel = box.closest('.panel').getBoundingClientRect();
  if (r.top < panel.top || r.bottom > panel.bottom) return 'out of the panel';
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  if (!box.contains(hit)) return `covered by ${hit?.className || hit?.tagName}`;
  return '';
}

for (const viewport of [
  { width: 1320, height: 860 },
  { width: 900, height: 600 },
]) {
  test(`every topic of every sample world shows its title in the panel at ${viewport.width} × ${viewport.height}`, async (t) => {
    const [, page] = await samplePage(t, viewport);
    const faults = [];
    let scrolled = 0;
    for (const [world, doc] of [['main', main], ...Object.entries(worlds)]) {
      if (world !== 'main') assert.ok(await page.evaluate((w) => window.vantorelTest.open(w), world));
      for (const node of Object.values(doc.nodes)) {
        await showTopic(page, node.id);
        const fault = await page.evaluate(titleFault);
        if (fault) faults.push(`${doc.name} / ${node.title}: ${fault}`);
        // The AI area is there, and the walk meets topics whose panel had to scroll.
        assert.equal(await page.locator('.panel .ai-area').isVisible(), true, node.title);
        scrolled += await page.evaluate(() => (document.querySelector('.panel-scroll').scrollTop > 0 ? 1 : 0));
      }
    }
    assert.deepEqual(faults, []);
    await page.evaluate(() => window.vantorelTest.open('main'));
    await showTopic(page, Object.values(main.nodes).find((n) => n.title.includes('\n') && n.posts?.length > 2).id);
    await shot(page, `panel-title-${viewport.width}`);
    assert.ok(scrolled > 0, 'some panels opened scrolled to their latest post');
    assert.deepEqual(page.problems, []);
  });
}

test('a topic keeps its title in view as it gains many posts and an AI card', async (t) => {
  const [server, page] = await samplePage(t, { width: 900, height: 600 });
  server.ai.answer('summary', { summary: '・持ち物を前の晩にそろえる\n・雨具を忘れない' });
  const topic = Object.values(main.nodes).find((n) => n.title === '持ち物');
  await showTopic(page, topic.id);
  for (let i = 1; i <= 12; i++) {
    await page
      .getByRole('textbox', { name: 'メモを書く' })
      .fill(`持ち物のメモ ${i}。折りたたみ傘、充電器、保険証のコピー。`);
    await page.keyboard.press('Enter');
  }
  await until(page, () => document.querySelector('.panel-scroll').scrollTop > 0, null, { message: 'scrolled' });
  assert.equal(await page.evaluate(titleFault), '');
  await page.locator('.panel .ai-actions').getByRole('button', { name: '要約する', exact: true }).click();
  await page.locator('.ai-card.draft').getByRole('button', { name: '残す' }).waitFor();
  assert.equal(await page.evaluate(titleFault), '');
  await shot(page, 'panel-title-many-posts');
  assert.deepEqual(page.problems, []);
});
