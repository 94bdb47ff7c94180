// Grouping a topic's children: /api/arrange sorts them into named groups in reading order. The
// user edits the names and either only reorders the children (each with its subtree, group
// after group, then the tidy layout) or also puts each chosen group under a new topic of its
// name. The world keeps no record of groups: the result lives in the layout and the topics.

import { h } from '../dom.js';
import { modal, toast } from '../ui.js';
import { nodeKey } from '../doc.js';
import { asText, num } from '../text.js';
import { askAbout } from './runner.js';
import { titleOf } from './places.js';
import { readyCard } from './ready.js';
import { WORDS } from './words.js';

export const arrangeAction = {
  ...WORDS.arrange,
  group: 'organise',
  when: (hooks, id) => hooks.doc().kids(id).length >= 2,
  run(hooks, id) {
    askAbout(hooks, id, {
      name: '並べ替え',
      failed: WORDS.arrange.failed,
      path: '/api/arrange',
      body: { parent: id },
      answer: (body, job) => ready(hooks, job, id, body),
    });
  },
};

/** The card says the plan is ready; the dialog opens at once unless the user is typing. */
function ready(hooks, job, id, body) {
  const groups = (Array.isArray(body.groups) ? body.groups : [])
    .filter((g) => g && typeof g === 'object' && Array.isArray(g.ids) && g.ids.length)
    .map((g) => ({ name: asText(g.name), ids: g.ids.filter((x) => typeof x === 'string'), make: true }));
  readyCard(
    hooks,
    job,
    id,
    h('p', { class: 'ai-lead', text: `並べ替えの案ができました（${groups.length} グループ）。` }),
    '案を見る',
    () => openPlan(hooks, job, id, groups, asText(body.reason)),
  );
}

function openPlan(hooks, job, id, groups, reason) {
  const doc = job.doc;
  const rows = groups.map((g) => {
    const name = h('input', {
      type: 'text',
      value: g.name,
      maxLength: 40,
      placeholder: 'グループ',
      attrs: { 'aria-label': 'グループの名前' },
    });
    const make = h('input', { type: 'checkbox', checked: g.make, attrs: { 'aria-label': 'トピックにまとめる' } });
    name.addEventListener('input', () => (g.name = name.value));
    make.addEventListener('change', () => (g.make = make.checked));
    return h(
      'li',
      { class: 'group' },
      h('div', { class: 'group-head' }, name, h('label', { class: 'hint' }, make, ' トピックにまとめる')),
      h(
        'ol',
        { class: 'group-kids' },
        g.ids.filter((k) => doc.node(k)).map((k) => h('li', { text: titleOf(doc, k) })),
      ),
    );
  });
  const run = (grouped) => {
    if (hooks.doc() !== doc) return job.close();
    if (!doc.node(id)) {
      job.close();
      toast('トピックが消えました。', { kind: 'warn' });
      return;
    }
    const since = doc.lastStep;
    const first = arrange(doc, hooks.actions(), id, groups, grouped);
    job.close();
    hooks.applied(grouped ? 'グループごとにまとめました' : '並べ替えました', since);
    hooks.jump(first || id);
  };
  modal({
    title: `「${titleOf(doc, id)}」の中を並べ替える`,
    wide: true,
    className: 'arrange',
    body: h('div', {}, reason ? h('p', { class: 'ai-lead', text: reason }) : null, h('ol', { class: 'groups' }, rows)),
    buttons: [
      { label: 'やめる' },
      { label: '並べ替えだけ', run: () => run(false) },
      { label: 'グループごとにトピックにまとめる', kind: 'primary', run: () => run(true) },
    ],
  });
}

/**
 * Reorders the children of `parent` by the groups (children that left meanwhile are skipped,
 * children that came meanwhile follow the grouped ones), optionally under one new topic per
 * chosen group, and tidies the subtree: one undo step. Returns the first group topic made.
 */
export function arrange(doc, actions, parent, groups, grouped) {
  return doc.batch(grouped ? 'グループにまとめる' : '並べ替え', () => {
    // The new order is laid out and shown: a folded topic opens.
    const { fold, ...open } = doc.node(parent);
    if (fold) doc.apply([[nodeKey(parent), open]]);
    const kids = new Set(doc.kids(parent));
    const taken = new Set();
    const plan = [];
    for (const g of groups) {
      const ids = g.ids.filter((k) => kids.has(k) && !taken.has(k));
      for (const k of ids) taken.add(k);
      if (ids.length) plan.push({ ...g, ids });
    }
    const rest = doc
      .kids(parent)
      .filter((k) => !taken.has(k))
      .sort((a, b) => num(doc.node(a).y) - num(doc.node(b).y));
    let first = null;
    const top = [];
    for (const g of plan) {
      if (!grouped || !g.make) {
        top.push(...g.ids);
        continue;
      }
      const gid = actions.addChild(parent);
      doc.editNode(gid, (n) => (n.title = g.name.trim() || 'グループ'));
      for (const k of g.ids) doc.apply([[nodeKey(k), { ...doc.node(k), parent: gid, updated: Date.now() }]]);
      stack(doc, g.ids);
      first ??= gid;
      top.push(gid);
    }
    stack(doc, [...top, ...rest]);
    actions.tidy(parent);
    return first;
  });
}

/**
 * Puts topics one below the other in the given order, each with its subtree, so that the tidy
 * layout (which keeps the order of the children from top to bottom) follows it.
 */
function stack(doc, ids) {
  ids.forEach((id, i) => {
    const dy = i - num(doc.node(id).y);
    doc.apply(
      doc.subtree(id).map((d) => {
        const n = doc.node(d);
        return [nodeKey(d), { ...n, y: num(n.y) + dy }];
      }),
    );
  });
}
