// Pictures of a large world: the far view drawn in slices without blocking the page, complete
// when done, and drawn again after an edit; the cards' picture placed during a zoom, never
// hiding an edit or the selection.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, until, shot, saved } from './harness.mjs';

const ROWS = 60,
  COLS = 100;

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
  return page.evaluate(
    ([x, y]) => window.vantorelTest.colourAt(x, y) !== window.vantorelTest.backgroundColour(),
    [x, y],
  );
}

// Done when the picture is whole and the frame that places it on screen has been drawn.
const finished = (page, topics) =>
  until(
    page,
    (n) => {
      const { far, drawing, framePending } = window.vantorelTest.pictures();
      return !!far && !far.stale && !drawing && !framePending && far.shown === n;
    },
    topics,
    { message: 'the far view' },
  );

test('a far view of thousands of topics is drawn in slices, whole, and again after an edit', async () => {
  const page = await openPage(browser, server);
  const waited = await page.evaluate(() => {
    const vt = window.vantorelTest;
    vt.setCamera({ s: 0.03, tx: 200, ty: 40 });
    vt.draw();
    return !vt.pictures().drawing;
  });
  assert.equal(waited, false, 'the first frame does not wait for the picture: its drawing is still on its way');
  await finished(page, ROWS * COLS + 1);
  for (const [r, c] of [
    [0, 0],
    [ROWS - 1, COLS - 1],
    [30, 50],
  ])
    assert.ok(await drawnAt(page, c * 300 + 2, r * 400), `topic ${r},${c}`);
  assert.equal(await drawnAt(page, 50 * 300 + 150, 30 * 400 + 200), false, 'between the rows');
  await shot(page, 'far-view');

  // A topic moved into the empty space between two rows shows there once drawn again.
  await page.evaluate(() =>
    window.vantorelTest.editTopic('t30_99', { x: 60 * 300, y: 30 * 400 + 200 }, { label: 'テスト' }),
  );
  await finished(page, ROWS * COLS + 1);
  assert.ok(await drawnAt(page, 60 * 300 + 2, 30 * 400 + 200), 'the moved topic');
  assert.deepEqual(page.problems, []);
  // Stored before the next test opens the world, so that no later revision reaches its page.
  await saved(page);
  await page.close();
});

test('a zoom among cards places their picture drawn ahead, and never hides an edit or the selection', async () => {
  const page = await openPage(browser, server);
  await page.evaluate(() => {
    const vt = window.vantorelTest;
    const { width, height } = vt.camera();
    vt.setCamera({ s: 1, tx: width / 2 - 50 * 300, ty: height / 2 - 30 * 400 });
    vt.select(['t30_50']);
    vt.draw();
  });
  // Drawn ahead for this view: the near picture of the view the page opened on does not count.
  await until(
    page,
    () => {
      const vt = window.vantorelTest,
        { near, far, drawing } = vt.pictures();
      return !!near?.covers && !near.stale && near.s === vt.camera().s && !!far && !drawing;
    },
    null,
    { message: 'the pictures drawn ahead' },
  );

  // Steps of a zoom, then the colours of the frame they drew (read in the same task, as the
  // sharp frame follows shortly) at the inner corner of cards and at world points. The map
  // shows the columns 49 to 51 of the rows 29 to 31.
  const zoomGesture = (cards, points) =>
    page.evaluate(
      ([cards, points]) => {
        const vt = window.vantorelTest;
        // Two steps: a gesture, not a single step (which is drawn sharp at once).
        for (let i = 0; i < 2; i++) {
          vt.zoom(0.97);
          vt.draw();
        }
        const corner = (id) => {
          const b = vt.box(id);
          return vt.colourAt(b.x + b.w - 6, b.y + b.h - 4);
        };
        const { near } = vt.pictures();
        return {
          picture: !near.stale && near.placed,
          cards: cards.map(corner),
          points: points.map(([x, y]) => vt.colourAt(x, y)),
          bg: vt.backgroundColour(),
        };
      },
      [cards, points],
    );

  // The selected card stands out of the picture.
  const first = await zoomGesture(['t30_50', 't30_49'], []);
  assert.ok(first.picture, 'the picture serves the frame');
  assert.notEqual(first.cards[0], first.cards[1], 'the selected card and its neighbour');

  // When the zoom rests, the cards are drawn live again and their picture drawn anew.
  await until(
    page,
    () => {
      const vt = window.vantorelTest,
        { near, drawing } = vt.pictures();
      return !!near && !near.stale && !drawing && Math.abs(near.s - vt.camera().s) < 1e-9;
    },
    null,
    { message: 'the picture for the new scale' },
  );

  // A topic moved between two rows shows there in the very next zoom frame.
  await page.evaluate(() => window.vantorelTest.editTopic('t30_49', { y: 30 * 400 + 200 }, { label: 'テスト' }));
  const second = await zoomGesture([], [[49 * 300 + 2, 30 * 400 + 200]]);
  assert.notEqual(second.points[0], second.bg, 'the moved topic');

  assert.deepEqual(page.problems, []);
});
