// The review (復習): 「今日の復習」, the topics of every world due today or before, the most
// overdue first, then 「これから」 with the days the others are due. Each row names its topic
// (with its world when that is not the open one), its latest score and when it was studied; 出題
// starts its quiz, opening its world first when needed.

import { h, fill, ago } from '../dom.js';
import { modal } from '../ui.js';
import { crumbOf } from '../ai/places.js';
import { askQuiz } from '../ai/quiz.js';
import { byDay, dayLabel } from './due.js';
import { now } from './clock.js';

/**
 * Opens the review over `gathered()` (a promise of {entries, unreadable}); `hooks`: the page's
 * AI hooks (doc, world, caps, jump, openWorld).
 */
export async function openReview(hooks, gathered) {
  const body = h('div', { class: 'review-body' }, h('p', { class: 'muted', text: '読み込み中…' }));
  const dlg = modal({ title: '復習', wide: true, className: 'review', body });
  const { entries, unreadable } = await gathered();
  const t = now();
  const { today, later } = byDay(entries, t);
  const row = (e) => reviewRow(hooks, dlg, e, t);
  fill(
    body,
    entries.length
      ? [
          h('h3', { text: '今日の復習' }),
          today.length
            ? h('ol', { class: 'review-list today' }, today.map(row))
            : h('p', { class: 'muted', text: '今日の復習はありません。' }),
          later.length ? h('h3', { text: 'これから' }) : null,
          later.length ? h('ol', { class: 'review-list later' }, later.map(row)) : null,
        ]
      : [
          h('p', {
            class: 'muted',
            text: 'まだ学習の記録がありません。トピックの「○×クイズ」で学ぶと、復習の日がここに並びます。',
          }),
        ],
    unreadable.length
      ? h('p', {
          class: 'hint',
          text: `読み取れない世界（${unreadable.join('、')}）の復習は出せません。`,
        })
      : null,
  );
}

function reviewRow(hooks, dlg, e, t) {
  const here = e.world === hooks.world() && hooks.doc()?.node(e.id);
  const name = here ? crumbOf(hooks.doc(), e.id) : e.title || '（無題）';
  const go = async (quiz) => {
    dlg.close();
    if (!here && !((await hooks.openWorld(e.world)) && hooks.world() === e.world)) return;
    hooks.jump(e.id);
    if (quiz) askQuiz(hooks, e.id);
  };
  return h(
    'li',
    {},
    h(
      'div',
      { class: 'item-main' },
      h(
        'span',
        { class: 'review-name' },
        h('button', { class: 'link-button', text: name, title: 'そこへ移る', on: { click: () => go(false) } }),
        here ? null : h('span', { class: 'review-world', text: e.worldName }),
      ),
      h('span', {
        class: 'hint',
        text: [
          e.last ? `前回 ${e.last.right} / ${e.last.total} 問正解` : null,
          e.at ? `最後の学習 ${ago(e.at, t)}` : null,
        ]
          .filter(Boolean)
          .join('・'),
      }),
    ),
    h('span', { class: 'review-when', text: dayLabel(e.due, t) }),
    h('button', { text: '出題', disabled: !hooks.caps().ai, on: { click: () => go(true) } }),
  );
}
