// The page knows every failure code the back end can answer: the codes docs/API.md lists, each
// with the kind that decides what an AI card offers.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { FAILURE_KINDS, failureKind } from '../src/ai/failures.js';

const PAGE_OWN = ['no_back_end', 'stopped'];
const api = readFileSync(new URL('../../docs/API.md', import.meta.url), 'utf8');
const documented = [...api.matchAll(/^\| `([a-z_]+)` \|/gm)].map((m) => m[1]);

test('every code of the API description has its kind in the page, and the page has no others', () => {
  assert.ok(documented.length > 20, 'the table of codes was found');
  const known = Object.keys(FAILURE_KINDS);
  assert.deepEqual(
    documented.filter((code) => !known.includes(code)),
    [],
    'codes the page does not know',
  );
  assert.deepEqual(
    known.filter((code) => !documented.includes(code) && !PAGE_OWN.includes(code)),
    [],
    'codes the back end never answers',
  );
});

test('a code the page does not know, or none, is shown plainly', () => {
  for (const code of ['a_code_of_a_newer_back_end', 'constructor', null, undefined])
    assert.equal(failureKind(code), 'plain', String(code));
});
