// Editing the shape of the map where it is easy to get wrong: folded topics, children out of
// order, links selected by their place in the list, and notes whose button takes a change back.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch,
  freshPage,
  saved,
  stored,
  until,
  cardPoint,
  noticeButton,
  deleteAsked,
  shot,
  inView,
} from './harness.mjs';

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

test('links: Delete removes the link shown selected, also after an undo; a link from a deleted topic is not made', async (t) => {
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
  // The undo shows the topic it brings back, selected in place of the link.
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => [window.vantorelTest.selected(), window.vantorelTest.selectedLink()]), [
    'pppppp',
    -1,
  ]);
  assert.ok(await page.locator('.link-bar').isHidden());
  // The same link, now second in the list, picked again.
  await page.evaluate(() => window.vantorelTest.fit());
  const again = await page.evaluate(() => window.vantorelTest.linkMiddle(1));
  await page.mouse.click(again.x, again.y);
  assert.equal(await page.evaluate(() => window.vantorelTest.selectedLink()), 1);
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

test("a note's 元に戻す takes back its own change, and the note goes once that change is no longer the last", async (t) => {
  const [server, page] = await fresh(t);
  const noted = () =>
    page.evaluate(() => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes('削除しました')));
  // Pressed while its change is the last one: the topic comes back, selected.
  await page.evaluate(() => window.vantorelTest.jump('sb2222'));
  await page.keyboard.press('Delete');
  await (
    await noticeButton(page, '削除しました')
  )();
  await until(page, () => window.vantorelTest.selected() === 'sb2222', null, {
    message: 'the topic back and selected',
  });

  // A later change takes the note away; a press that reaches it late takes nothing back.
  await page.keyboard.press('Delete');
  const late = await noticeButton(page, '削除しました');
  await addChildByKeys(page, 'ssssss', '後から足した');
  assert.equal(await noted(), false, 'the note went with the later change');
  await late();
  await saved(page);
  const w = (await stored(server)).nodes;
  assert.equal(w.sb2222, undefined);
  assert.ok(Object.values(w).some((n) => n.title === '後から足した'));

  // Taken back by the keys instead: the note goes too.
  await page.evaluate(() => window.vantorelTest.jump('sc3333'));
  await page.keyboard.press('Delete');
  await noticeButton(page, '削除しました');
  await page.keyboard.press('Control+z');
  await until(page, () => !!window.vantorelTest.topic('sc3333'));
  assert.equal(await noted(), false, 'the note went with the undo');

  // Tidying a topic without children changes nothing: its note offers nothing to take back.
  await page.evaluate(() => {
    window.vantorelTest.jump('sa1111');
    window.vantorelTest.tidy();
  });
  assert.equal(await page.locator('.toast', { hasText: '整えました' }).locator('button').count(), 0);
});

test('undo and redo select what they changed and bring it into view; a folded topic stays folded', async (t) => {
  const [, page] = await fresh(t);
  const api = (fn, arg) => page.evaluate(fn, arg);
  // Elsewhere on the map, another topic selected, before each undo and redo.
  const away = () =>
    api(() => {
      window.vantorelTest.select(['qqqqqq']);
      window.vantorelTest.setCamera({ s: 1, tx: -4000, ty: 3000 });
      window.vantorelTest.draw();
    });
  const press = async (keys, ids) => {
    await away();
    await page.keyboard.press(keys);
    await until(page, (want) => window.vantorelTest.selection().sort().join() === want, [...ids].sort().join(), {
      message: `${keys} selects ${ids}`,
    });
    assert.ok(await inView(page, ids[ids.length - 1]), `${keys}: ${ids} in view`);
  };
  const undo = (ids) => press('Control+z', ids);
  const redo = (ids) => press('Control+Shift+z', ids);

  await api(() => window.vantorelTest.editTopic('sa1111', { title: '下の新しい名前' }, { label: '名前を変更' }));
  await undo(['sa1111']);
  await redo(['sa1111']);
  // A deleted topic comes back selected; deleted again, its parent is where the change is.
  await api(() => window.vantorelTest.removeTopics(['sb2222']));
  await undo(['sb2222']);
  await shot(page, 'undo-shows-topic');
  await redo(['ssssss']);
  // A topic below a folded one: the folded one stands for it and is not opened, which would
  // have been a change of its own and cost the redo.
  await api(() => window.vantorelTest.editTopic('pk1111', { title: '畳まれた子' }, { label: '名前を変更' }));
  await undo(['pppppp']);
  assert.ok(await api(() => window.vantorelTest.isHidden('pk1111')));
  await redo(['pppppp']);
  assert.equal(await api(() => window.vantorelTest.topic('pk1111').title), '畳まれた子');
  // A change of links only: the ends of the link.
  await api(() => window.vantorelTest.addLink('qk1111', 'sc3333'));
  await undo(['qk1111', 'sc3333']);
  assert.deepEqual(page.problems, []);
});
