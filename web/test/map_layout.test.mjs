// How the map lays things out where they meet: links run round the cards they would cross (or
// under them, marked), 全体を表示 and the first view show titles as text, and cards that arrive
// or grow move their neighbours aside instead of covering them.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, freshPage, saved, shot, stored, until, noticeButton } from './harness.mjs';
import { aiPage, select } from './fake_ai.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => JSON.parse(readFileSync(resolve(here, '../../resources/sample', path), 'utf8'));
const sample = read('data.json');
const EXAM = 'w20260101090000a1b2';
const exam = read(`worlds/${EXAM}.json`);

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** Whether the segment from p to q runs into rectangle r ({x, y, w, h}). */
function meets(p, q, r) {
  let t0 = 0,
    t1 = 1;
  const dx = q.x - p.x,
    dy = q.y - p.y;
  for (const [d, room] of [
    [-dx, p.x - r.x],
    [dx, r.x + r.w - p.x],
    [-dy, p.y - r.y],
    [dy, r.y + r.h - p.y],
  ]) {
    if (d === 0) {
      if (room <= 0) return false;
      continue;
    }
    const t = room / d;
    if (d < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 >= t1) return false;
  }
  return true;
}

/** Every link as drawn: {a, b, under, crossed: ids of the cards other than its ends it runs into}. */
async function linkReport(page) {
  const { links, paths, rects } = await page.evaluate(() => {
    const vt = window.vantorelTest;
    return { links: vt.links(), paths: vt.links().map((_, i) => vt.linkPath(i)), rects: vt.cardRects() };
  });
  return links.map((l, i) => {
    const pts = paths[i].points;
    const crossed = rects
      .filter((r) => r.id !== l.a && r.id !== l.b)
      .filter((r) => pts.some((p, k) => k && meets(pts[k - 1], p, r)))
      .map((r) => r.id);
    return { a: l.a, b: l.b, under: paths[i].under, crossed };
  });
}

/** Pairs of shown cards that overlap. */
async function overlaps(page) {
  const rects = await page.evaluate(() => window.vantorelTest.cardRects());
  const out = [];
  for (let i = 0; i < rects.length; i++)
    for (let j = i + 1; j < rects.length; j++) {
      const [a, b] = [rects[i], rects[j]];
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) out.push(`${a.id}/${b.id}`);
    }
  return out;
}

/**
 * A crowded world: columns of cards packed closely, links across them in every direction, and
 * one card boxed in by four others so closely that no link can reach it round them.
 */
function crowdedWorld() {
  const nodes = { root: { id: 'root', parent: null, title: 'まんなか', x: 0, y: 0 } };
  const add = (id, parent, title, x, y) => (nodes[id] = { id, parent, title, x, y });
  for (let b = 0; b < 4; b++) {
    const by = (b - 1.5) * 330;
    add(`b${b}`, 'root', `枝 ${b + 1}`, 200, by);
    for (let k = 0; k < 6; k++) {
      const ky = by + (k - 2.5) * 48;
      add(`b${b}k${k}`, `b${b}`, `枝 ${b + 1} の ${k + 1} 番目の話題`, 380, ky);
      if (k % 2)
        for (let g = 0; g < 2; g++) add(`b${b}k${k}g${g}`, `b${b}k${k}`, `細目 ${g + 1}`, 700, ky + (g - 0.5) * 48);
    }
  }
  // Boxed in: close neighbours on all four sides.
  add('box', 'root', '囲まれた', 1100, 0);
  add('boxL', 'root', '左', 1010, 0);
  add('boxR', 'root', '右', 1200, 0);
  add('boxU', 'root', '上をふさぐ長い名前のトピック', 1000, -38);
  add('boxD', 'root', '下をふさぐ長い名前のトピック', 1000, 38);
  let seed = 7;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const ids = Object.keys(nodes).filter((id) => !id.startsWith('box') && id !== 'root');
  const links = [];
  while (links.length < 24) {
    const a = ids[rand(ids.length)],
      b = ids[rand(ids.length)];
    if (a !== b && !links.some((l) => (l.a === a && l.b === b) || (l.a === b && l.b === a))) links.push({ a, b });
  }
  links.push({ a: 'b0k1', b: 'box', kind: 'derive' }, { a: 'b3k4', b: 'box' });
  return { name: '混み合った世界', nodes, links };
}

test('links run round the cards they would cross, or under them with arrowheads over the cards', async (t) => {
  const [, page] = await freshPage(
    browser,
    t,
    { world: sample, worlds: { [EXAM]: exam } },
    { viewport: { width: 1320, height: 860 } },
  );
  // The sample worlds' links all find a way round.
  for (const [id, world] of [
    ['main', sample],
    [EXAM, exam],
  ]) {
    if (id !== 'main') await page.evaluate((w) => window.vantorelTest.open(w), id);
    const report = await linkReport(page);
    assert.equal(report.length, world.links.length);
    for (const l of report) assert.deepEqual(l, { ...l, under: false, crossed: [] }, id);
  }
  // The exam world greets a newcomer: the picture is of its map, after the greeting.
  await page.getByRole('button', { name: 'はじめる' }).click();
  await shot(page, 'links-routed');

  const [, crowded] = await freshPage(
    browser,
    t,
    { world: crowdedWorld() },
    { viewport: { width: 1600, height: 1000 } },
  );
  await crowded.evaluate(() => window.vantorelTest.fit());
  const all = await linkReport(crowded);
  const wrong = all.filter((l) => l.crossed.length && !l.under);
  assert.deepEqual(wrong, [], 'links that cross cards unmarked');
  const under = all.filter((l) => l.under);
  assert.deepEqual(
    under.map((l) => l.b),
    ['box', 'box'],
    'only the links to the boxed-in card run under cards',
  );
  // The arrowhead at the boxed-in card is drawn over the card beside it, in the link's colour.
  const head = await crowded.evaluate(() => {
    const vt = window.vantorelTest;
    const i = vt.links().findIndex((l) => l.b === 'box' && l.kind === 'derive');
    const pts = vt.linkPath(i).points;
    const [p, q] = pts.slice(-2);
    const len = Math.hypot(q.x - p.x, q.y - p.y);
    const back = 6 / Math.min(1, vt.camera().s);
    const at = { x: q.x - ((q.x - p.x) * back) / len, y: q.y - ((q.y - p.y) * back) / len };
    const colour = getComputedStyle(document.documentElement).getPropertyValue('--derive').trim();
    return {
      drawn: vt.colourAt(at.x, at.y),
      colour,
      onCard: vt
        .cardRects()
        .some((r) => r.id !== 'box' && at.x >= r.x && at.x <= r.x + r.w && at.y >= r.y && at.y <= r.y + r.h),
    };
  });
  const hex = head.colour.match(/[0-9a-f]{2}/gi).map((h) => parseInt(h, 16));
  const drawn = head.drawn.split(',').map(Number);
  assert.ok(
    drawn.every((v, k) => Math.abs(v - hex[k]) < 40),
    `arrowhead ${head.drawn} in ${head.colour}`,
  );
  await shot(crowded, 'links-crowded');
});

test('全体を表示 and the first view show titles as text, with the root and all its children in the first view', async (t) => {
  const kids = Object.values(sample.nodes)
    .filter((n) => n.parent === 'root')
    .map((n) => n.id);
  for (const viewport of [
    { width: 1920, height: 1080 },
    { width: 1320, height: 860 },
  ]) {
    const [, page] = await freshPage(browser, t, { world: sample }, { viewport });
    const name = `${viewport.width}x${viewport.height}`;
    const seen = await page.evaluate(
      (ids) => {
        const vt = window.vantorelTest;
        const map = document.querySelector('.map-canvas').getBoundingClientRect();
        const inside = (id) => {
          const c = vt.card(id);
          return c.x >= map.left && c.y >= map.top && c.x + c.w <= map.right && c.y + c.h <= map.bottom;
        };
        return { detail: vt.detail(), outside: ids.filter((id) => !inside(id)) };
      },
      ['root', ...kids],
    );
    assert.deepEqual(seen, { detail: 2, outside: [] }, `first view at ${name}`);
    await page.getByRole('button', { name: '全体を表示（0）' }).click();
    await until(page, () => window.vantorelTest.resting());
    assert.equal(await page.evaluate(() => window.vantorelTest.detail()), 2, `全体を表示 at ${name}`);
    await shot(page, `fit-${name}`);
  }

  // A world too large to fit with its titles: the smallest scale with titles, round the selection.
  const nodes = { root: { id: 'root', parent: null, title: '長い列', x: 0, y: 0 } };
  for (let i = 0; i < 150; i++)
    nodes[`t${i}`] = { id: `t${i}`, parent: 'root', title: `話題 ${i + 1}`, x: 240, y: (i - 75) * 50 };
  const [, page] = await freshPage(browser, t, { world: { name: '長い世界', nodes, links: [] } });
  await page.evaluate(() => window.vantorelTest.select(['t140']));
  await page.getByRole('button', { name: '全体を表示（0）' }).click();
  await until(page, () => window.vantorelTest.resting());
  const view = await page.evaluate(() => {
    const vt = window.vantorelTest;
    const c = vt.card('t140');
    const map = document.querySelector('.map-canvas').getBoundingClientRect();
    return { detail: vt.detail(), inside: c.y >= map.top && c.y + c.h <= map.bottom };
  });
  assert.deepEqual(view, { detail: 2, inside: true });
});

/** A branch laid out closely, as the tidy layout leaves it, with a topic of three posts. */
function packedWorld() {
  const at = (i) => (i - 1) * 47;
  const posts = ['朝は冷える', '日差しが強い', '雨の予報'].map((text, i) => ({ text, by: 'me', at: 10 + i }));
  return {
    name: '持ち物の世界',
    nodes: {
      root: { id: 'root', parent: null, title: '旅行', x: 0, y: 0 },
      bag: { id: 'bag', parent: 'root', title: '持ち物', x: 120, y: 0 },
      rain: { id: 'rain', parent: 'bag', title: '雨具', x: 260, y: at(0) },
      sun: { id: 'sun', parent: 'bag', title: '日焼け止め', x: 260, y: at(1) },
      spf: { id: 'spf', parent: 'sun', title: 'SPF50', x: 430, y: at(1) },
      note: { id: 'note', parent: 'bag', title: 'ふと思ったこと', x: 260, y: at(2) + 8, posts },
      shoe: { id: 'shoe', parent: 'bag', title: '靴', x: 260, y: at(3) + 16 },
      later: { id: 'later', parent: 'root', title: 'あとで', x: 120, y: 180 },
      lk: { id: 'lk', parent: 'later', title: '宿の予約', x: 260, y: 180 },
    },
    links: [],
  };
}

test('topics placed by the AI and a title grown to three lines move their neighbours aside, undone with them', async (t) => {
  const world = packedWorld();
  const [server, page] = await aiPage(browser, t, world, {
    topicize: {
      themes: [
        { title: '前半の話題', ranges: [[1, 2]] },
        { title: '後半の話題', ranges: [[3, 3]], subs: [{ title: '具体的な手順', ranges: [[3, 3]] }] },
      ],
      links: [],
    },
  });
  assert.deepEqual(await overlaps(page), [], 'the world starts without overlaps');
  await select(page, 'note');
  await page.locator('.panel .ai-actions').getByRole('button', { name: '話題に分ける', exact: true }).click();
  const dialog = page.locator('.dialog.topicize');
  await dialog.getByRole('button', { name: '子トピックに分ける' }).click();
  await saved(page);
  assert.deepEqual(await overlaps(page), [], 'after 話題に分ける');
  await shot(page, 'room-topicize');
  await (
    await noticeButton(page, '話題ごとに子トピックに分けました')
  )();
  await saved(page);
  assert.deepEqual((await stored(server)).nodes, world.nodes, 'one undo takes the new topics and the moves back');

  // A title of three lines, typed on the map: its siblings move aside, and one undo puts them back.
  await page.evaluate(() => window.vantorelTest.jump('sun'));
  await page.keyboard.press('F2');
  await page.waitForSelector('.title-editor.open');
  await page.keyboard.press('End');
  for (const line of ['肌が弱いので', '低刺激のもの']) {
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type(line);
  }
  await page.keyboard.press('Enter');
  await until(page, () => window.vantorelTest.topic('sun').title.split('\n').length === 3);
  assert.deepEqual(await overlaps(page), [], 'after the title grew');
  await shot(page, 'room-title');
  await page.keyboard.press('Control+z');
  await saved(page);
  assert.deepEqual((await stored(server)).nodes, world.nodes, 'one undo takes the title and the moves back');
});
