// The AI's texts about a topic: a summary of its posts (/api/summary), a digest of its posts and
// subtree (/api/digest) and a conclusion drawn from its subtree (/api/conclude). Each comes as a
// draft card; only 残す stores it in the topic's field (one undo step), where the panel shows it
// among the topic's AI results.

import { h, fill } from '../dom.js';
import { toast } from '../ui.js';
import { asText } from '../text.js';
import { askAbout } from './runner.js';
import { mayInterrupt } from './ready.js';
import { WORDS } from './words.js';

const hasPosts = (n) => Array.isArray(n?.posts) && n.posts.length > 0;

/** The three kinds of draft: the field each is kept in and how it is read from the answer. */
const KINDS = [
  {
    ...WORDS.summary,
    group: 'organise',
    name: '要約（AI）',
    noun: '要約',
    field: 'summary',
    path: '/api/summary',
    when: (hooks, id) => hasPosts(hooks.doc().node(id)),
    read: (body) => ({ text: asText(body.summary).trim() }),
  },
  {
    ...WORDS.digest,
    group: 'pyramid',
    name: 'まとめ（AI）',
    noun: 'まとめ',
    field: 'digest',
    path: '/api/digest',
    when: (hooks, id) => hasPosts(hooks.doc().node(id)) || hooks.doc().kids(id).length > 0,
    // The digest's text is the answer's conclusion.
    read: (body) => ({ text: asText(body.conclusion).trim(), points: pointsOf(body) }),
  },
  {
    ...WORDS.conclusion,
    group: 'pyramid',
    name: 'つまり（AI）',
    noun: 'つまり',
    field: 'conclusion',
    path: '/api/conclude',
    when: (hooks, id) => hooks.doc().kids(id).length > 0,
    read: (body) => ({ text: asText(body.conclusion).trim(), points: pointsOf(body) }),
  },
];

export const draftActions = KINDS.map((kind) => ({
  label: kind.label,
  help: kind.help,
  group: kind.group,
  when: kind.when,
  run: (hooks, id) => ask(hooks, id, kind),
}));

function ask(hooks, id, kind) {
  const doc = hooks.doc();
  // What the draft is made from: the topic and what lies below it, as they are now.
  const seen = doc.subtree(id).map((k) => doc.node(k));
  askAbout(hooks, id, {
    name: kind.name,
    failed: kind.failed,
    path: kind.path,
    answer: (body, job) => showDraft(hooks, job, id, kind, kind.read(body), seen),
  });
}

/** Keeps the draft in the topic, in one undo step. */
function keepDraft(hooks, job, id, kind, draft, points) {
  const doc = job.doc;
  if (hooks.doc() !== doc) return job.close();
  if (!doc.node(id)) {
    job.close();
    return toast('トピックが消えたので、何も残しませんでした。', { kind: 'warn' });
  }
  const value = kind.field === 'summary' ? { text: draft.text } : { text: draft.text, points };
  const since = doc.lastStep;
  doc.batch(`${kind.name}を残す`, () => doc.editNode(id, (n) => (n[kind.field] = value)));
  job.close();
  hooks.applied(`${kind.name}を残しました`, since);
}

/** What is said about the draft: that it replaces one, that the topic changed meanwhile. */
function draftNotes(doc, id, kind, seen) {
  const now = doc.subtree(id).map((k) => doc.node(k));
  const changed = now.length !== seen.length || now.some((n, i) => n !== seen[i]);
  return [
    doc.node(id)?.[kind.field] ? h('p', { class: 'hint', text: `今の${kind.noun}を置き換えます。` }) : null,
    changed
      ? h('p', {
          class: 'hint warn',
          text: 'AI が考えている間にトピックが変わりました。今の中身で作り直すには「もう一度」。',
        })
      : null,
  ];
}

const actions = (...buttons) => h('div', { class: 'row-actions' }, h('span', { class: 'grow' }), ...buttons);

function showDraft(hooks, job, id, kind, draft, seen) {
  const doc = job.doc;
  job.card.classList.add('draft');
  const again = h('button', { text: 'もう一度', on: { click: () => ask(hooks, id, kind) } });
  const points = (draft.points || []).filter((p) => p.trim());
  if (!draft.text && !points.length) {
    const close = h('button', { text: '閉じる', on: { click: () => job.close() } });
    fill(
      job.body,
      h('p', { class: 'ai-lead', text: `AI の${kind.noun}は空でした。残すものはありません。` }),
      actions(close, again),
    );
    return;
  }
  const keep = h('button', { class: 'primary', text: '残す' });
  keep.addEventListener('click', () => keepDraft(hooks, job, id, kind, draft, points));
  fill(
    job.body,
    h('p', { class: 'draft-head', text: `新しい${kind.noun}（まだ残していません）` }),
    draft.text ? h('p', { class: 'draft-text', text: draft.text }) : null,
    points.length
      ? h(
          'ul',
          { class: 'draft-points' },
          points.map((p) => h('li', { text: p })),
        )
      : null,
    ...draftNotes(doc, id, kind, seen),
    actions(h('button', { text: '捨てる', on: { click: () => job.close() } }), again, keep),
  );
  // One key keeps it, unless the user is typing somewhere.
  if (mayInterrupt(hooks, id)) keep.focus({ preventScroll: true });
}

function pointsOf(body) {
  return (Array.isArray(body.points) ? body.points : []).map(asText);
}
