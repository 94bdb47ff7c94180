// Related topics: /api/suggest names up to five topics related in meaning to one topic, each
// with a reason; the user links the ones they want, in one undo step.

import { h, fill } from '../dom.js';
import { toast } from '../ui.js';
import { metaKey } from '../doc.js';
import { asText } from '../text.js';
import { askAbout } from './runner.js';
import { crumbOf, titleOf } from './places.js';
import { WORDS } from './words.js';

export const suggestAction = {
  ...WORDS.suggest,
  group: 'organise',
  run(hooks, id) {
    askAbout(hooks, id, {
      name: '関連を探す',
      failed: WORDS.suggest.failed,
      path: '/api/suggest',
      answer: (body, job) => showSuggestions(hooks, job, id, Array.isArray(body.suggestions) ? body.suggestions : []),
    });
  },
};

/** One suggested topic: kept or not, its title (a way there), its place and the reason. */
function suggestionRow(doc, s, hooks) {
  const check = h('input', {
    type: 'checkbox',
    checked: true,
    attrs: { 'aria-label': `「${titleOf(doc, s.id)}」とつなぐ` },
  });
  const li = h(
    'li',
    { class: 'suggestion' },
    check,
    h(
      'div',
      { class: 'item-main' },
      h('button', {
        class: 'link-button',
        text: titleOf(doc, s.id),
        title: 'そこへ移る',
        on: { click: () => hooks.jump(s.id) },
      }),
      h('span', { class: 'hint crumb-line', text: crumbOf(doc, s.id) }),
      h('p', { class: 'item-note', text: asText(s.reason) }),
    ),
  );
  return { id: s.id, check, li };
}

/** The suggestions that name a topic of `doc`, each topic once (the back end may name one twice). */
function suggestedTopics(doc, list) {
  const seen = new Set();
  return list.filter((s) => {
    if (!s || typeof s !== 'object' || typeof s.id !== 'string' || seen.has(s.id) || !doc.node(s.id)) return false;
    seen.add(s.id);
    return true;
  });
}

/** Links topic `id` with the kept rows not linked with it yet, in one undo step. */
function linkKept(hooks, job, id, rows) {
  const doc = job.doc;
  if (hooks.doc() !== doc) return job.close();
  if (!doc.node(id)) {
    job.close();
    return toast('トピックが消えました。', { kind: 'warn' });
  }
  const linked = (a, b) => doc.links.some((l) => l && ((l.a === a && l.b === b) || (l.a === b && l.b === a)));
  const add = rows
    .filter((r) => r.check.checked && doc.node(r.id) && !linked(id, r.id))
    .map((r) => ({ a: id, b: r.id }));
  job.close();
  if (!add.length) return toast('つなぐものはありませんでした（もうつながっているか、消えています）。');
  const since = doc.lastStep;
  doc.batch('関連をつなぐ', () => doc.apply([[metaKey('links'), [...doc.links, ...add]]]));
  hooks.applied(`${add.length} 件のつながりを引きました`, since);
}

function showSuggestions(hooks, job, id, list) {
  const rows = suggestedTopics(job.doc, list).map((s) => suggestionRow(job.doc, s, hooks));
  const close = h('button', { text: '閉じる', on: { click: () => job.close() } });
  if (!rows.length) {
    fill(
      job.body,
      h('p', { class: 'ai-lead', text: '関係の深いトピックは見つかりませんでした。' }),
      h('div', { class: 'row-actions' }, h('span', { class: 'grow' }), close),
    );
    return;
  }
  const link = h('button', { class: 'primary' });
  const count = () => {
    const n = rows.filter((r) => r.check.checked).length;
    link.textContent = `つなぐ（${n} 件）`;
    link.disabled = !n;
  };
  for (const r of rows) r.check.addEventListener('change', count);
  count();
  link.addEventListener('click', () => linkKept(hooks, job, id, rows));
  fill(
    job.body,
    h('p', { class: 'ai-lead', text: '関係の深いトピック:' }),
    h(
      'ul',
      { class: 'suggestions' },
      rows.map((r) => r.li),
    ),
    h('div', { class: 'row-actions' }, h('span', { class: 'grow' }), close, link),
  );
}
