// Reading what people type and paste: search folding, video addresses, start times, addresses
// in posts.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fold, parseVideo, parseSeconds, splitUrls } from '../src/text.js';
import { findTopics } from '../src/search.js';

test('search folds forms that mean the same to a reader', () => {
  const same = [
    ['10〜20', '10～20'],
    ['−5', '－5'],
    ['ｶﾞｯｺｳ', 'がっこう'],
    ['カタカナ', 'かたかな'],
    ['ＡＢＣ１', 'abc1'],
  ];
  for (const [a, b] of same) assert.equal(fold(a), fold(b), `${a} / ${b}`);
  assert.notEqual(fold('ー'), fold('-'));
});

test('video addresses as people paste them, with their start', () => {
  const id = 'dQw4w9WgXcQ';
  const cases = [
    [id, 0],
    [`https://youtu.be/${id}?t=90`, 90],
    [`https://www.youtube.com/watch?v=${id}&t=1m30s`, 90],
    [`https://m.youtube.com/watch?v=${id}`, 0],
    [`https://youtube.com/shorts/${id}?si=abc`, 0],
    [`https://www.youtube.com/embed/${id}?start=42`, 42],
    [`https://www.youtube.com/watch?v=${id}#t=30`, 30],
    [`youtu.be/${id}`, 0],
    [`www.youtube.com/watch?v=${id}`, 0],
  ];
  for (const [s, t] of cases) assert.deepEqual(parseVideo(s), { id, t }, s);
  for (const s of [`https://example.com/watch?v=${id}`, 'abc', `https://youtu.be/${id}x`, 'javascript:alert(1)'])
    assert.equal(parseVideo(s), null, s);
});

test('start times in every way they are typed, and what cannot be read', () => {
  const cases = [
    ['', 0],
    ['90', 90],
    ['90.5', 90.5],
    ['1:30', 90],
    ['1:02:03', 3723],
    ['1m30s', 90],
    ['１２０', 120],
    ['１：３０', 90],
    ['1分30秒', 90],
    ['90秒', 90],
  ];
  for (const [s, n] of cases) assert.equal(parseSeconds(s), n, s);
  for (const s of ['abc', '1:3:', '-5']) assert.equal(parseSeconds(s), null, s);
});

test('an address in a post ends where Japanese text begins', () => {
  const urls = (s) =>
    splitUrls(s)
      .filter((p) => p.url)
      .map((p) => p.url);
  assert.deepEqual(urls('https://example.com/aを見て'), ['https://example.com/a']);
  assert.deepEqual(urls('資料は https://example.com/x?q=1。次は（https://example.org/y）！'), [
    'https://example.com/x?q=1',
    'https://example.org/y',
  ]);
  assert.deepEqual(urls('https://ja.wikipedia.org/wiki/%E6%9D%B1%E4%BA%AC です'), [
    'https://ja.wikipedia.org/wiki/%E6%9D%B1%E4%BA%AC',
  ]);
});

test('a search snippet is cut where the hit is in the post, though folding changed lengths before it', () => {
  const post = '㈱'.repeat(30) + 'ぶどう';
  const [hit] = findTopics({ nodes: { r: { id: 'r', title: 'r', posts: [{ text: post }] } } }, 'ブドウ');
  assert.equal(hit.snippet, '…' + '㈱'.repeat(20) + 'ぶどう');
});
