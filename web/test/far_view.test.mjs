// The far view of a large world: drawn in slices without blocking the page, complete when
// done, and drawn again after an edit.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, until, shot } from './harness.mjs';

const ROWS = 60, COLS = 100;

/** Rows of topics, each row a chain from the root, so that lines run along the rows only. */
function gridWorld() {
  const nodes = { root: { id: 'root', parent: null, title: 'まんなか', x: -300, y: 0 } };
  for (let r = 0; r < ROWS; r++) {
    let parent = 'root';
    for (let c = 0; c < COLS; c++) {
      const id = `t${r}_${c}`;
      nodes[id] = { id, parent, title: `行${r}の${c}`, x: c * 300, y: r * 400 };
      parent = id;
    }
  }
  return { name: '大きな世界', nodes, links: [] };
}

let server, browser;
before(async () => {
  server = await startServer({ world: gridWorld() });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Whether the map shows something other than its background at a world point. */
function drawnAt(page, x, y) {
  return page.evaluate(([x, y]) => {
    const v = window.vantorel.view;
    const p = v.toScreen(x, y);
    const px = (q) => Math.round(q * v.dpr);
    const [r, g, b] = v.ctx.getImageData(px(p.x), px(p.y), 1, 1).data;
    const bg = v.ctx.getImageData(0, 0, 1, 1).data;
    return r !== bg[0] || g !== bg[1] || b !== bg[2];
  }, [x, y]);
}

const finished = (page, topics) =>
  until(page, (n) => {
    const v = window.vantorel.view;
    return !!v.layer && !v.layer.stale && !v.layerJob && v.layer.shown === n;
  }, topics, { message: 'the far view' });

test('a far view of thousands of topics is drawn in slices, whole, and again after an edit', async () => {
  const page = await openPage(browser, server);
  const waited = await page.evaluate(() => {
    const v = window.vantorel.view;
    Object.assign(v, { s: 0.03, tx: 200, ty: 40 });
    v.draw(true);
    return !v.layerJob;
  });
  assert.equal(waited, false, 'the first frame does not wait for the picture: its drawing is still on its way');
  await finished(page, ROWS * COLS + 1);
  for (const [r, c] of [[0, 0], [ROWS - 1, COLS - 1], [30, 50]]) assert.ok(await drawnAt(page, c * 300 + 2, r * 400), `topic ${r},${c}`);
  assert.equal(await drawnAt(page, 50 * 300 + 150, 30 * 400 + 200), false, 'between the rows');
  await shot(page, 'far-view');

  // A topic moved into the empty space between two rows shows there once drawn again.
  await page.evaluate(() => {
    const doc = window.vantorel.doc;
    const n = doc.node('t30_99');
    doc.apply([['n:t30_99', { ...n, x: 60 * 300, y: 30 * 400 + 200 }]], { label: 'テスト' });
  });
  await finished(page, ROWS * COLS + 1);
  assert.ok(await drawnAt(page, 60 * 300 + 2, 30 * 400 + 200), 'the moved topic');
  assert.deepEqual(page.problems, []);
});
