// Search folding: forms that a reader takes for the same text match each other.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fold } from '../src/text.js';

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
