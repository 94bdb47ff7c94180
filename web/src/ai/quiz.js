// The study quiz (/api/quiz): true/false statements made from a topic's posts, each with the
// passage it rests on. The user answers with ○ and × (or the keys O and X), sees the right
// answer, the reason and the passage (with a jump to the post that holds it), and at the end
// the score and もっと出題, which asks for statements other than those already asked. Every
// answer goes into the topic's study record (review/record.js), and a round that counts is one
// review of the topic's schedule; nothing else is written.

import { h, append, clear, fill } from '../dom.js';
import { modal } from '../ui.js';
import { composing } from '../ime.js';
import { asText } from '../text.js';
import { askAbout } from './runner.js';
import { mayInterrupt } from './ready.js';
import { avoidList, noteAnswer, scheduleOf } from '../review/record.js';
import { now } from '../review/clock.js';
import { WORDS } from './words.js';

const hasText = (p) => p && typeof p === 'object' && asText(p.text).trim();

export const quizAction = {
  ...WORDS.quiz,
  group: 'study',
  when: (hooks, id) => (hooks.doc().node(id)?.posts || []).some(hasText),
  run: (hooks, id) => askQuiz(hooks, id),
};

/** Asks for a round of questions about topic `id`, avoiding those asked before. */
export function askQuiz(hooks, id) {
  askAbout(hooks, id, {
    name: '○×クイズ',
    failed: WORDS.quiz.failed,
    path: '/api/quiz',
    body: { id, avoid: avoidList(hooks.doc().node(id)) },
    answer: (body, job) => {
      const questions = (Array.isArray(body.questions) ? body.questions : [])
        .filter((q) => q && typeof q === 'object')
        .map((q) => ({ q: asText(q.q), a: q.a === true, why: asText(q.why), quote: asText(q.quote) }));
      const round = { questions, i: 0, right: 0, answered: null };
      showCard(hooks, job, id, round);
      if (mayInterrupt(hooks, id)) openQuiz(hooks, job, id, round);
    },
  });
}

/** The job's card: where the round can be started, taken up again, or asked anew. */
function showCard(hooks, job, id, round) {
  const n = round.questions.length;
  const done = round.i >= n;
  const more = h('button', { class: 'primary', text: 'もっと出題', on: { click: () => askQuiz(hooks, id) } });
  const go = h('button', {
    class: 'primary',
    text: round.i || round.answered ? '続ける' : '始める',
    on: { click: () => openQuiz(hooks, job, id, round) },
  });
  fill(
    job.body,
    h('p', {
      class: 'ai-lead',
      text: done
        ? `${n} 問中 ${round.right} 問正解でした。`
        : `○×クイズ: ${n} 問${round.i ? `（問 ${round.i + 1} から）` : ''}`,
    }),
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { text: '閉じる', on: { click: () => job.close() } }),
      done ? more : go,
    ),
  );
}

/** The end of a round: the score, and more questions. */
function drawScore(q) {
  const { body, round, n, dlg, hooks, id } = q;
  body.append(
    h('p', { class: 'quiz-score', text: `${n} 問中 ${round.right} 問正解` }),
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { text: '閉じる', on: { click: () => dlg.close() } }),
      h('button', { class: 'primary', text: 'もっと出題', on: { click: () => (dlg.close(), askQuiz(hooks, id)) } }),
    ),
  );
  body.querySelector('button.primary').focus();
}

/** The two answers of a question. */
function drawChoices(q) {
  const choice = (said, text, title, label) =>
    h('button', { class: 'choice', title, attrs: { 'aria-label': label }, text, on: { click: () => q.answer(said) } });
  q.body.append(
    h(
      'div',
      { class: 'quiz-choices' },
      choice(true, '○', '正しい（O キー）', '○ 正しい'),
      choice(false, '×', 'まちがい（X キー）', '× まちがい'),
    ),
  );
  q.body.querySelector('.choice').focus();
}

/** Where the answer of `question` stands in the topic's posts, with a way to the post. */
function quoteOf(q, question) {
  if (!question.quote) return null;
  const post = postOf(q.doc.node(q.id), question.quote);
  const show = () => (q.dlg.close(), q.hooks.showPost(q.id, post));
  return h(
    'p',
    { class: 'quiz-quote' },
    `根拠:「${question.quote}」`,
    post ? h('button', { class: 'link-button', text: 'メモで見る', on: { click: show } }) : null,
  );
}

/** Whether the answer was right, the answer and why, and the way on. */
function drawResult(q, question) {
  const { body, round, n } = q;
  const last = round.i + 1 >= n;
  append(body, [
    h('p', {
      class: `quiz-result ${round.answered.ok ? 'right' : 'wrong'}`,
      text: round.answered.ok ? '正解' : '不正解',
    }),
    h('p', { class: 'quiz-answer', text: `答え: ${question.a ? '○' : '×'}` }),
    question.why ? h('p', { class: 'quiz-why', text: question.why }) : null,
    quoteOf(q, question),
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { class: 'primary next', text: last ? '結果を見る' : '次へ', on: { click: q.next } }),
    ),
  ]);
  body.querySelector('.next').focus();
}

/** Draws the round as it stands: a question, its result, or the score. */
function drawQuiz(q) {
  const { body, round, n } = q;
  clear(body);
  if (round.i >= n) return drawScore(q);
  const question = round.questions[round.i];
  body.append(
    h('p', { class: 'quiz-count', text: `問 ${round.i + 1} / ${n}` }),
    h('p', { class: 'quiz-q', text: question.q }),
  );
  if (!round.answered) drawChoices(q);
  else drawResult(q, question);
}

/** Takes the answer `said` to the current question into the round and the study record. */
function takeAnswer(q, said) {
  const { round, n, doc, id } = q;
  if (round.answered || round.i >= n) return;
  const question = round.questions[round.i];
  const ok = said === question.a;
  round.answered = { ok };
  if (ok) round.right++;
  if (round.i === 0) round.before = scheduleOf(doc.node(id));
  const answered = round.i + 1;
  noteAnswer(doc, id, { q: question.q, ok, at: now() }, { right: round.right, answered, of: n, before: round.before });
  drawQuiz(q);
}

function openQuiz(hooks, job, id, round) {
  const body = h('div', { class: 'quiz' });
  const dlg = modal({
    title: '○×クイズ',
    body,
    wide: true,
    className: 'quiz-dialog',
    onClosed: () => showCard(hooks, job, id, round),
  });
  const q = { hooks, doc: job.doc, id, round, n: round.questions.length, body, dlg };
  q.answer = (said) => takeAnswer(q, said);
  q.next = () => {
    round.i++;
    round.answered = null;
    drawQuiz(q);
  };
  dlg.el.addEventListener('keydown', (e) => {
    if (composing(e) || e.ctrlKey || e.metaKey || e.altKey || round.answered) return;
    const k = e.key.toLowerCase();
    if (k === 'o' || k === '○') q.answer(true);
    else if (k === 'x' || k === '×') q.answer(false);
  });
  drawQuiz(q);
}

/** The post that holds a quoted passage (white space, ** and brackets aside), if any. */
function postOf(node, quote) {
  const flat = (s) => asText(s).replace(/\s+|\*\*/gu, '');
  const key = flat(quote).replace(/[「」『』…]/gu, '');
  if (key.length < 8) return null;
  const posts = (node?.posts || []).filter(hasText);
  return (
    posts.find((p) => flat(p.text).includes(key)) || posts.find((p) => flat(p.text).includes(key.slice(0, 20))) || null
  );
}
