// The review of a whole world (復習): the topics studied with the quiz, weakest and longest
// untouched first, each with its latest score, the share answered right lately and when it was
// last studied; from here a topic's quiz starts again.

import { h, ago } from '../dom.js';
import { modal } from '../ui.js';
import { recordOf, recentShare } from './study.js';
import { crumbOf } from './places.js';
import { askQuiz } from './quiz.js';

export const reviewTool = {
  label: '復習',
  icon: 'book',
  run: (hooks) => openReview(hooks),
};

/** The studied topics of a world, weakest first, then the ones studied longest ago. */
export function studied(doc) {
  const out = [];
  for (const id in doc.nodes) {
    const record = recordOf(doc.node(id));
    if (!record.answers.length) continue;
    out.push({ id, record, share: recentShare(record), at: record.answers[record.answers.length - 1].at || 0 });
  }
  return out.sort((a, b) => a.share - b.share || a.at - b.at);
}

function openReview(hooks) {
  const doc = hooks.doc();
  if (!doc) return;
  const list = studied(doc);
  const canAsk = hooks.caps().ai;
  const dlg = modal({
    title: '復習',
    wide: true,
    className: 'review',
    body: list.length
      ? h(
          'ol',
          { class: 'review-list' },
          list.map(({ id, record, share, at }) =>
            h(
              'li',
              {},
              h(
                'div',
                { class: 'item-main' },
                h('button', {
                  class: 'link-button',
                  text: crumbOf(doc, id),
                  title: 'そこへ移る',
                  on: { click: () => (dlg.close(), hooks.jump(id)) },
                }),
                h('span', {
                  class: 'hint',
                  text: [
                    record.last ? `前回 ${record.last.right} / ${record.last.total} 問正解` : null,
                    `最近の正解率 ${Math.round(share * 100)}%`,
                    at ? `最後の学習 ${ago(at)}` : null,
                  ]
                    .filter(Boolean)
                    .join('・'),
                }),
              ),
              h('button', {
                text: '出題',
                disabled: !canAsk,
                on: { click: () => (dlg.close(), hooks.jump(id), askQuiz(hooks, id)) },
              }),
            ),
          ),
        )
      : h('p', {
          class: 'muted',
          text: 'まだ学習の記録がありません。トピックの「○×クイズ」で学ぶと、ここに並びます。',
        }),
  });
}
