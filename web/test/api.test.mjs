// Answers of the back end as the page reads them: what counts as done, and the one text shown
// when it is not.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { read } from '../src/api.js';

const OFFLINE = 'Vantorel の本体につながりません';
const OTHER_VERSION = 'Vantorel の本体がこの操作を知りません（本体の版がこの画面と違います）';

const json = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));
const empty = (status) => Promise.resolve(new Response(null, { status, headers: { 'Content-Length': '0' } }));

test('an answer is done only when it is a 200 without an error, else it says why', async () => {
  const cases = [
    // [what, the response, ok, error]
    ['success', json(200, { rev: 3 }), true, null],
    ['API key taken (error null)', json(200, { ok: true, error: null, ai: true }), true, null],
    ['declined at 200', json(200, { error: 'メモが空です' }), false, 'メモが空です'],
    ['clash with message', json(409, { error: '食い違いがあります', rev: 7 }), false, '食い違いがあります'],
    ['404 without body', empty(404), false, OTHER_VERSION],
    ['404 of an unknown route', json(404, { error: 'not found' }), false, OTHER_VERSION],
    ['back end not reached', Promise.reject(new TypeError('Failed to fetch')), false, OFFLINE],
    ['500 with message', json(500, { error: '保存できませんでした' }), false, '保存できませんでした'],
    ['413 without message', empty(413), false, 'うまくいきませんでした（413）'],
    ['200 that is not JSON', Promise.resolve(new Response('<html>', { status: 200 })), false, OFFLINE],
  ];
  for (const [what, response, ok, error] of cases) {
    const reply = await read(response);
    assert.equal(reply.ok, ok, what);
    assert.equal(reply.error, error, what);
  }
});

test("a failure says its code for callers to decide by: the back end's, or the page's own", async () => {
  const cases = [
    // [what, the response, code]
    ['success', json(200, { rev: 3 }), null],
    ['API key taken (code null)', json(200, { ok: true, error: null, code: null }), null],
    ['declined at 200', json(200, { error: 'メモが空です', code: 'empty_input' }), 'empty_input'],
    ['clash', json(409, { error: 'conflict', code: 'conflict', rev: 7 }), 'conflict'],
    ['a back end that gives none', json(200, { error: 'メモが空です' }), null],
    ['413 without body', empty(413), null],
    ['back end not reached', Promise.reject(new TypeError('Failed to fetch')), 'no_back_end'],
  ];
  for (const [what, response, code] of cases) assert.equal((await read(response)).code, code, what);
});

test('a world read as a document is done with any members, an error among them', async () => {
  const world = { name: 'w', nodes: { root: {} }, error: '利用者のメモ' };
  const reply = (await read(json(200, world), { document: true })).expect((b) => 'nodes' in b);
  assert.equal(reply.ok, true);
  assert.deepEqual(reply.body, world);
  assert.equal((await read(json(404, { error: 'not found' }), { document: true })).ok, false);
});

test('a clash keeps its status and body for the saver', async () => {
  const reply = await read(json(409, { error: '食い違いがあります', rev: 7 }));
  assert.equal(reply.status, 409);
  assert.equal(reply.body.rev, 7);
});

test('a success in a shape the page cannot use is a failure; a failure keeps its text', async () => {
  const hasId = (b) => typeof b.id === 'string';
  const cases = [
    // [what, the response, ok, error]
    ['the shape expected', json(200, { id: 'w1' }), true, null],
    ['another shape', json(200, { name: 'x' }), false, 'うまくいきませんでした（200）'],
    ['no body', empty(200), false, 'うまくいきませんでした（200）'],
    ['declined', json(200, { error: 'ゴミ箱にありません' }), false, 'ゴミ箱にありません'],
    ['not reached', Promise.reject(new TypeError('Failed to fetch')), false, OFFLINE],
  ];
  for (const [what, response, ok, error] of cases) {
    const reply = (await read(response)).expect(hasId);
    assert.equal(reply.ok, ok, what);
    assert.equal(reply.error, error, what);
  }
});
