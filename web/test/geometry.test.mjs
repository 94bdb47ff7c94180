// Card layout: titles cut into rows that fit, with an ellipsis where text is left out.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { measure, MAX_TEXT_W, MAX_W, MAX_H, MIN_W } from '../src/map/geometry.js';

// A canvas stand-in whose fonts give ASCII 7 px and everything else 14 px per character.
const width = (s) => Array.from(s).reduce((w, c) => w + (c.charCodeAt(0) < 128 ? 7 : 14), 0);
const ctx = { measureText: (s) => ({ width: width(s) }) };

test('titles are cut into rows no wider than the card allows', () => {
  const cases = [
    // [title, expected title rows, expected more rows]
    ['短い題', ['短い題'], []],
    ['あ'.repeat(15), ['あ'.repeat(15)], []],
    ['あ'.repeat(16), ['あ'.repeat(15), 'あ'], []],
    ['あ'.repeat(40), ['あ'.repeat(15), 'あ'.repeat(14) + '…'], []],
    ['a'.repeat(31) + 'い', ['a'.repeat(31), 'い'], []],
    ['', ['（無題）'], []],
    ['題\n一行目\n\n三行目\n四行目', ['題'], ['一行目', '', '三行目']],
  ];
  for (const [title, titleRows, moreRows] of cases) {
    const card = measure(ctx, { title }, 0);
    const rows = card.rows.map((r) => r.text);
    assert.deepEqual(rows, [...titleRows, ...moreRows], title);
    for (const r of rows) assert.ok(width(r) <= MAX_TEXT_W, `${r} is ${width(r)} px wide`);
    assert.ok(card.w >= MIN_W && card.w <= MAX_W, `${title}: card ${card.w} px`);
  }
});

test('no card is taller than MAX_H, which the map relies on to skip cards out of view', () => {
  const tallest = {
    title: `${'あ'.repeat(40)}\n二\n三\n四\n五\n六`,
    posts: [{ text: 'x', star: true }],
    img: 'images/a.png',
  };
  const card = measure(ctx, tallest, 3);
  assert.equal(card.rows.length, 5);
  assert.ok(card.badge);
  assert.equal(card.h, MAX_H);
});
