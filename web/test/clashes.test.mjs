// Clashes between two windows decided, left for later or undone, and text still being typed
// while the world changes or the page closes: nothing of either window may be lost unseen.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, saved, stored, smallWorld, until, deleteAsked } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const OTHER = { name: '別の世界', nodes: { root: { id: 'root', parent: null, title: 'はじまり', x: 0, y: 0 } } };

/** Two pages on a fresh back end, without their timed look for newer revisions. */
async function twoPages(t) {
  const server = await startServer({ world: smallWorld(), worlds: { other: OTHER } });
  const pages = [await openPage(browser, server), await openPage(browser, server)];
  for (const p of pages) await p.evaluate(() => window.vantorelTest.stopPolling());
  t.after(async () => {
    for (const p of pages) await p.context().close();
    await server.stop();
  });
  return [server, ...pages];
}

async function retitle(page, id, title) {
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await page.fill('.panel-title', title);
}

/** Page one saves a title, then page two, still on the old copy, types another one. */
async function clash(one, two) {
  await retitle(one, 'cccccc', '一の題');
  await saved(one);
  await retitle(two, 'cccccc', '二の題');
  await two.waitForSelector('.conflict-dialog .sides');
}

test('the merge of a clash keeps what each side removed removed and adds nothing twice', async (t) => {
  const cases = [
    {
      name: 'a post starred there, a post added here',
      one: () => {
        const vt = window.vantorelTest,
          n = vt.topic('aaaaaa');
        vt.editTopic('aaaaaa', { posts: [{ ...n.posts[0], star: true }] });
      },
      two: () => {
        const vt = window.vantorelTest,
          n = vt.topic('aaaaaa');
        vt.editTopic('aaaaaa', { posts: [...n.posts, { text: '新しい', by: 'me', at: 5 }] });
      },
      check: (w) =>
        assert.deepEqual(
          w.nodes.aaaaaa.posts.map((p) => [p.text, !!p.star]),
          [
            ['赤い', true],
            ['新しい', false],
          ],
        ),
    },
    {
      name: 'a link removed there, a link added here',
      one: () => window.vantorelTest.removeLink(0),
      two: () => window.vantorelTest.addLink('bbbbbb', 'cccccc'),
      check: (w) =>
        assert.deepEqual(
          w.links.map((l) => `${l.a}-${l.b}`),
          ['bbbbbb-cccccc'],
        ),
    },
    {
      name: 'a link added there, a link turned round here',
      one: () => window.vantorelTest.addLink('bbbbbb', 'cccccc'),
      two: () => window.vantorelTest.flipLink(0),
      check: (w) => assert.deepEqual(w.links.map((l) => `${l.a}-${l.b}`).sort(), ['bbbbbb-aaaaaa', 'bbbbbb-cccccc']),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const [server, one, two] = await twoPages(t);
      await one.evaluate(c.one);
      await saved(one);
      await two.evaluate(c.two);
      await two.waitForSelector('.conflict-dialog .sides');
      await two.click('.conflict-dialog footer button.primary');
      await saved(two);
      c.check(await stored(server));
    });
  }
});

test('a clash left for later is a clash again after leaving the world; a stash already stored is dropped', async (t) => {
  const [server, one, two] = await twoPages(t);
  await clash(one, two);
  await two.click('.conflict-dialog footer button:not(.primary)');
  await two.evaluate(() => window.vantorelTest.open('other'));
  await two.evaluate(() => window.vantorelTest.open('main'));
  await two.waitForSelector('.conflict-dialog .sides');
  assert.equal((await stored(server)).nodes.cccccc.title, '一の題');
  await two.click('.conflict-dialog footer button.primary');
  await saved(two);
  assert.match((await stored(server)).nodes.cccccc.title, /二の題[^]*一の題|一の題[^]*二の題/);

  // What a page closed during a save leaves behind: a change that the back end holds already.
  const now = (await stored(server)).nodes.bbbbbb;
  await one.evaluate(
    (n) =>
      localStorage.setItem(
        'vantorel.unsaved.main',
        JSON.stringify({ at: 1, items: [{ key: 'n:bbbbbb', v: n, b: { ...n, title: '古い' } }] }),
      ),
    now,
  );
  await one.evaluate(() => window.vantorelTest.open('main'));
  assert.equal(await one.evaluate(() => localStorage.getItem('vantorel.unsaved.main')), null);
});

test('the clash dialog shown again for a new clash keeps the merged title typed in it', async (t) => {
  const [server, one, two] = await twoPages(t);
  await clash(one, two);
  await two.fill('.conflict-dialog .merged-title', 'まとめた題');
  await retitle(one, 'bbbbbb', '一の別の題');
  await saved(one);
  await two.evaluate(() => window.vantorelTest.editTopic('bbbbbb', { title: '二の別の題' }));
  await two.waitForSelector('.conflict-dialog section[data-key="n:bbbbbb"]');
  assert.equal(await two.inputValue('.conflict-dialog section[data-key="n:cccccc"] .merged-title'), 'まとめた題');
  await two.click('.conflict-dialog footer button.primary');
  await saved(two);
  assert.equal((await stored(server)).nodes.cccccc.title, 'まとめた題');
});

test('a clash whose world cannot be fetched waits, says so, and is sorted out later', async (t) => {
  const [, one, two] = await twoPages(t);
  const patches = [];
  two.on('request', (r) => r.url().endsWith('/api/data/patch') && patches.push(Date.now()));
  await two.route('**/api/data', (route) => (route.request().method() === 'GET' ? route.abort() : route.continue()));
  await retitle(one, 'cccccc', '一の題');
  await saved(one);
  await retitle(two, 'cccccc', '二の題');
  await two.waitForSelector('.save-state[data-state=offline]');
  await new Promise((r) => setTimeout(r, 1500));
  const soon = patches.filter((at) => at - patches[0] <= 1500).length;
  assert.ok(soon <= 2, `${soon} patches sent in the first 1.5 s`);
  await two.unroute('**/api/data');
  await two.waitForSelector('.conflict-dialog .sides');
});

test("undoing a decided clash goes back to the other window's version, not over it", async (t) => {
  const [server, one, two] = await twoPages(t);
  await clash(one, two);
  // Left for later, and typed on meanwhile: those steps hold the older version too.
  await two.click('.conflict-dialog footer button:not(.primary)');
  await two.fill('.panel-title', '二の題とさらに');
  await two.evaluate(() => window.vantorelTest.openConflicts());
  await two.click('.conflict-dialog footer button.primary');
  await saved(two);
  await two.evaluate(() => {
    window.vantorelTest.undo();
    window.vantorelTest.undo();
  });
  await saved(two);
  assert.equal((await stored(server)).nodes.cccccc.title, '一の題');
});

test("keeping the other window's version of a topic deleted here puts it back on the map", async (t) => {
  const [, one, two] = await twoPages(t);
  await retitle(one, 'cccccc', 'よそで変えた');
  await saved(one);
  await two.evaluate(() => window.vantorelTest.removeTopics(['cccccc']));
  await two.waitForSelector('.conflict-dialog .sides');
  await two.check('.conflict-dialog input[value="theirs"]');
  await two.click('.conflict-dialog footer button.primary');
  await saved(two);
  const shown = await two.evaluate(() => {
    const vt = window.vantorelTest;
    return [vt.parentOf('cccccc'), vt.topicCount(), vt.onMap('cccccc')];
  });
  assert.deepEqual(shown, ['bbbbbb', 3, true]);
});

test('a merged save whose fetch fails leaves the copy old, so a later edit there still clashes', async (t) => {
  const [server, one, two] = await twoPages(t);
  await retitle(two, 'bbbbbb', '二の題');
  await saved(two);
  let failed = 0;
  await one.route('**/api/data', (route) =>
    route.request().method() === 'GET' && !failed++ ? route.abort() : route.continue(),
  );
  await retitle(one, 'aaaaaa', '一の題');
  await saved(one);
  await until(one, () => !window.vantorelTest.refreshing());
  assert.equal(failed, 1);
  await retitle(one, 'bbbbbb', '一の古い題');
  await one.waitForSelector('.conflict-dialog .sides');
  assert.equal((await stored(server)).nodes.bbbbbb.title, '二の題');
});

test('text being typed survives a change from another window', async (t) => {
  const [server, one, two] = await twoPages(t);
  // A post being edited keeps its box; the focused title box shows a rename made elsewhere.
  await one.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  await one.click('.posts button[aria-label="メモを編集"]');
  await one.fill('.post-edit', '書きかけの長い文章');
  await one.focus('.panel-title');
  await retitle(two, 'aaaaaa', 'よそで変えた');
  await saved(two);
  await one.evaluate(() => window.vantorelTest.poll());
  await until(one, () => window.vantorelTest.topic('aaaaaa').title === 'よそで変えた', null, {
    message: 'the rename taken in',
  });
  assert.equal(await one.evaluate(() => document.activeElement.className), 'panel-title');
  assert.equal(await one.inputValue('.panel-title'), 'よそで変えた');
  assert.equal(await one.inputValue('.post-edit'), '書きかけの長い文章');
  await one.press('.panel-title', 'End');
  await one.keyboard.type('！');
  // Leaving the topic keeps the edited post.
  await one.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await saved(one);
  const a = (await stored(server)).nodes.aaaaaa;
  assert.equal(a.title, 'よそで変えた！');
  assert.deepEqual(
    a.posts.map((p) => p.text),
    ['書きかけの長い文章'],
  );
});

test('closing the page while a title is typed on the map warns, and the title is kept', async (t) => {
  const [server, one] = await twoPages(t);
  await one.evaluate(() => window.vantorelTest.editTitle('aaaaaa'));
  await one.keyboard.type('確定前の名前');
  const asked = new Promise((done) =>
    one.once('dialog', async (d) => {
      done(d.type());
      await d.dismiss();
    }),
  );
  await one.close({ runBeforeUnload: true });
  assert.equal(await asked, 'beforeunload');
  await saved(one);
  assert.equal((await stored(server)).nodes.aaaaaa.title, '確定前の名前');
});

test('moves in two windows never leave parents in a circle, and an undo that would is refused', async (t) => {
  const [server, one, two] = await twoPages(t);
  const parents = async () =>
    Object.fromEntries(Object.entries((await stored(server)).nodes).map(([id, n]) => [id, n.parent]));
  const move = (page, id, to) => page.evaluate(([i, p]) => window.vantorelTest.reparent([i], p), [id, to]);
  const refresh = async (page) => {
    await page.evaluate(() => window.vantorelTest.refresh());
    await saved(page);
  };

  // Each window puts one topic under the other: whichever takes in the other's move first
  // stores the lower id under the root, and the other agrees.
  await move(one, 'aaaaaa', 'bbbbbb');
  await move(two, 'bbbbbb', 'aaaaaa');
  await saved(one);
  await saved(two);
  await refresh(one);
  await refresh(two);
  const told = async (page) => page.locator('.toast:has-text("親子が輪になった")').count();
  assert.ok((await told(one)) + (await told(two)) > 0, 'a window said what it did');
  assert.deepEqual(await parents(), { root: null, aaaaaa: 'root', bbbbbb: 'aaaaaa', cccccc: 'bbbbbb' });

  // This window changes something, the other takes it in and moves a topic, this one takes
  // that in and undoes its change.
  const undoAfter = async (change, id, to) => {
    await change();
    await saved(one);
    await refresh(two);
    await move(two, id, to);
    await saved(two);
    await refresh(one);
    await one.evaluate(() => window.vantorelTest.undo());
  };

  // Undoing a move out of a topic that the other window has since put below the moved one.
  await refresh(one);
  await undoAfter(() => move(one, 'cccccc', 'root'), 'bbbbbb', 'cccccc');
  await one.waitForSelector('.toast:has-text("元に戻せません")');
  await saved(one);
  assert.deepEqual(await parents(), { root: null, aaaaaa: 'root', bbbbbb: 'cccccc', cccccc: 'root' });

  // Undoing the making of a topic that the other window has since given a child.
  const make = () =>
    one.evaluate(() =>
      window.vantorelTest.apply([['n:newone', { id: 'newone', parent: 'root', title: '新しい', x: 0, y: 300 }]], {
        label: 'テスト',
      }),
    );
  await undoAfter(make, 'aaaaaa', 'newone');
  await saved(one);
  assert.equal((await parents()).newone, 'root');
  assert.deepEqual(one.problems, []);
});

test('a title typed on the map while the other window renames or deletes the topic is a clash', async (t) => {
  const cases = [
    { name: 'renamed', other: (page) => retitle(page, 'aaaaaa', 'オレンジ'), theirs: 'オレンジ', stored: 'オレンジ' },
    {
      name: 'deleted',
      other: (page) => page.evaluate(() => window.vantorelTest.removeTopics(['aaaaaa'])),
      theirs: '削除されています',
      stored: undefined,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const [server, one, two] = await twoPages(t);
      await one.evaluate(() => window.vantorelTest.editTitle('aaaaaa'));
      await one.keyboard.type('ぶどう');
      await c.other(two);
      await saved(two);
      await one.evaluate(() => window.vantorelTest.refresh());
      // A deleted topic closes the box at once; a renamed one when the title is kept.
      if (await one.locator('.title-editor.open').count()) await one.keyboard.press('Enter');
      const sides = await one.locator('.conflict-dialog section[data-key="n:aaaaaa"] .sides').innerText();
      assert.match(sides, /ぶどう/);
      assert.match(sides, new RegExp(c.theirs));
      assert.equal(
        (await stored(server)).nodes.aaaaaa?.title,
        c.stored,
        "nothing was put over the other window's version",
      );
    });
  }
});

test('a link drawn in the other window keeps the undo of a delete here, and both links stay', async (t) => {
  const [server, one, two] = await twoPages(t);
  await one.evaluate(() => window.vantorelTest.jump('aaaaaa'));
  // The topic has a post: the deletion is confirmed first.
  await one.evaluate(() => void window.vantorelTest.deleteSelection());
  await deleteAsked(one);
  await one.keyboard.press('Enter');
  await until(one, () => !window.vantorelTest.topic('aaaaaa'));
  await saved(one);
  await two.evaluate(() => window.vantorelTest.refresh());
  await two.evaluate(() => window.vantorelTest.addLink('bbbbbb', 'cccccc'));
  await saved(two);
  await one.evaluate(() => window.vantorelTest.refresh());
  await one.evaluate(() => window.vantorelTest.undo());
  await saved(one);
  const w = await stored(server);
  assert.equal(w.nodes.aaaaaa?.title, 'りんご');
  assert.deepEqual(w.links.map((l) => `${l.a}-${l.b}`).sort(), ['aaaaaa-bbbbbb', 'bbbbbb-cccccc']);
});
