// Editing the shape of the map where it is easy to get wrong: folded topics, children out of
// order, links selected by their place in the list, and notes whose button takes a change back.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, freshPage, saved, stored, until, cardPoint, noticeButton, deleteAsked } from './harness.mjs';

const world = () => ({
  name: '形の世界',
  nodes: {
    root: { id: 'root', parent: null, title: 'まんなか', x: 0, y: 0 },
    pppppp: { id: 'pppppp', parent: 'root', title: 'たたむ', x: 260, y: -200, fold: true },
    pk1111: { id: 'pk1111', parent: 'pppppp', title: '子一', x: 520, y: -230 },
    pk2222: { id: 'pk2222', parent: 'pppppp', title: '子二', x: 520, y: -170 },
    qqqqqq: { id: 'qqqqqq', parent: 'root', title: 'うごかす', x: 260, y: 0 },
    qk1111: { id: 'qk1111', parent: 'qqqqqq', title: 'うごかす子', x: 520, y: 20 },
    ssssss: { id: 'ssssss', parent: 'root', title: 'ならび', x: 260, y: 300 },
    sa1111: { id: 'sa1111', parent: 'ssssss', title: '下', x: 520, y: 400 },
    sb2222: { id: 'sb2222', parent: 'ssssss', title: '中', x: 520, y: 340 },
    sc3333: { id: 'sc3333', parent: 'ssssss', title: '上', x: 520, y: 280 },
  },
  links: [
    { a: 'pppppp', b: 'qqqqqq' },
    { a: 'qqqqqq', b: 'ssssss' },
  ],
});

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** A page on a fresh copy of the world above. */
const fresh = (t) => freshPage(browser, t, { world: world() });

const titled = (page, title) => page.evaluate((t) => window.vantorelTest.topics().find((n) => n.title === t), title);

async function addChildByKeys(page, parent, title) {
  await page.evaluate((id) => window.vantorelTest.jump(id), parent);
  return typeChild(page, title);
}

/** Tab on the selected topic, a title, Enter; resolves to the new topic. */
async function typeChild(page, title) {
  await page.keyboard.press('Tab');
  await page.waitForSelector('.title-editor.open');
  await page.keyboard.type(title);
  await page.keyboard.press('Enter');
  return titled(page, title);
}

test('a new child of a folded topic, or one dropped on it, opens it and goes below all its children', async (t) => {
  const [server, page] = await fresh(t);
  const folded = () => page.evaluate(() => !!window.vantorelTest.topic('pppppp').fold);
  // jump() opens the way to a topic, so fold it again by hand.
  await page.evaluate(() => window.vantorelTest.jump('pppppp'));
  if (!(await folded())) await page.evaluate(() => window.vantorelTest.toggleFold('pppppp'));
  assert.equal(await folded(), true);
  const n = await typeChild(page, 'あたらしい');
  assert.ok(n.y > -170, `new child at y=${n.y}, below 子二 at -170`);
  assert.equal((await page.evaluate(() => window.vantorelTest.topic('pppppp'))).fold, undefined);

  await page.evaluate(() => window.vantorelTest.toggleFold('pppppp'));
  assert.equal(await folded(), true);
  await page.evaluate(() => window.vantorelTest.fit());
  const a = await cardPoint(page, 'qqqqqq'),
    b = await cardPoint(page, 'pppppp');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  await saved(page);
  const w = (await stored(server)).nodes;
  assert.equal(w.qqqqqq.parent, 'pppppp');
  assert.ok(w.qqqqqq.y > n.y && w.qk1111.y > n.y, `moved to y=${w.qqqqqq.y} (child ${w.qk1111.y}), below ${n.y}`);
});

test('a new child goes clear of all its siblings, whatever their order', async (t) => {
  const [, page] = await fresh(t);
  const n = await addChildByKeys(page, 'ssssss', 'すえ');
  assert.ok(n.y > 400, `new child at y=${n.y}, below 下 at 400`);
});

test('a topic added by a double click while the root is folded is in sight', async (t) => {
  const [, page] = await fresh(t);
  await page.evaluate(() => window.vantorelTest.toggleFold('root'));
  const box = await page.locator('.map canvas').boundingBox();
  await page.mouse.dblclick(box.x + 40, box.y + box.height - 40);
  await page.waitForSelector('.title-editor.open');
  await page.keyboard.type('みえる');
  await page.keyboard.press('Enter');
  const n = await titled(page, 'みえる');
  assert.equal(await page.evaluate((i) => window.vantorelTest.isHidden(i), n.id), false);
});

test('links: after an undo Delete removes the link shown selected; a link from a deleted topic is not made', async (t) => {
  const [server, page] = await fresh(t);
  await page.evaluate(() => window.vantorelTest.jump('pppppp'));
  await page.keyboard.press('Delete');
  // It has children: the deletion is confirmed first.
  await deleteAsked(page);
  await page.keyboard.press('Enter');
  await until(page, () => !window.vantorelTest.topic('pppppp'));
  await page.evaluate(() => window.vantorelTest.fit());
  const mid = await page.evaluate(() => window.vantorelTest.linkMiddle(0));
  await page.mouse.click(mid.x, mid.y);
  assert.equal(await page.evaluate(() => window.vantorelTest.selectedLink()), 0);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Delete');
  assert.deepEqual(await page.evaluate(() => window.vantorelTest.links().map((l) => `${l.a}-${l.b}`)), [
    'pppppp-qqqqqq',
  ]);

  await page.evaluate(() => window.vantorelTest.jump('sb2222'));
  await page.keyboard.press('l');
  await page.keyboard.press('Delete');
  const c = await cardPoint(page, 'sa1111');
  await page.mouse.click(c.x, c.y);
  assert.equal(await page.evaluate(() => window.vantorelTest.selected()), 'sa1111', 'the click met the card');
  await saved(page);
  assert.deepEqual(
    (await stored(server)).links.map((l) => `${l.a}-${l.b}`),
    ['pppppp-qqqqqq'],
  );
});

test('the undo button of a note takes back its own change only', async (t) => {
  const [server, page] = await fresh(t);
  await page.evaluate(() => window.vantorelTest.jump('sb2222'));
  await page.keyboard.press('Delete');
  const undo = await noticeButton(page, '削除しました');
  await addChildByKeys(page, 'ssssss', '後から足した');
  await undo();
  await page.waitForSelector('.toast:has-text("Ctrl+Z")');
  await saved(page);
  const w = (await stored(server)).nodes;
  assert.equal(w.sb2222, undefined);
  assert.ok(Object.values(w).some((n) => n.title === '後から足した'));
  // Tidying a topic without children changes nothing: its note offers nothing to take back.
  await page.evaluate(() => {
    window.vantorelTest.jump('sa1111');
    window.vantorelTest.tidy();
  });
  assert.equal(await page.locator('.toast', { hasText: '整えました' }).locator('button').count(), 0);
});
