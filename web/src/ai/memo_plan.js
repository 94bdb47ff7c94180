// The placement plan of a memo, shown above the memo box: one row per part of the memo (what
// happens to it, and where), checked to keep; placing writes the kept parts in one undo step.

import { h, fill } from '../dom.js';
import { crumbOf, titleOf, opening } from './places.js';
import { placeNow, placeMemo } from './route.js';

/** The parts of a row: a new topic's title box, the link hint, the warning of a gone place. */
function rowParts(doc, item) {
  const append = item.mode === 'append';
  const nearName = item.near && doc.node(item.near) ? titleOf(doc, item.near) : null;
  const title = append
    ? null
    : h('input', {
        type: 'text',
        class: 'item-title',
        value: String(item.title ?? ''),
        maxLength: 60,
        attrs: { 'aria-label': '新しいトピックの題名' },
      });
  const near = nearName ? h('p', { class: 'hint', text: `「${nearName}」から派生の矢印` }) : null;
  const flag = h('p', { class: 'hint warn', hidden: true });
  return { append, title, near, flag };
}

/** The head of a row: new topic or addition, and the place (a button that goes there). */
function rowHead(doc, item, append, destName, hooks) {
  const dest = append ? item.target : item.parent;
  return h(
    'div',
    { class: 'item-head' },
    h('span', { class: `badge ${append ? 'append' : 'new'}`, text: append ? '追記' : '新しいトピック' }),
    h('button', {
      class: 'link-button crumb-link',
      text: destName || '一番上',
      title: 'そこへ移る',
      on: { click: () => hooks.jump(doc.node(dest) ? dest : 'root') },
    }),
    append ? null : h('span', { class: 'hint', text: 'の下に作る' }),
  );
}

/** What a row warns of once its place is gone. */
function goneText(append, destName) {
  if (!append) return '置き場所が消えたので、一番上に作ります。';
  return destName
    ? `「${destName}」は消えたので、一番上に新しいトピックを作ります。`
    : '追記先のトピックは消えたので、一番上に新しいトピックを作ります。';
}

/** One item of the plan: what happens to which part of the memo, and where. */
function proposalRow(doc, item, hooks) {
  const check = h('input', { type: 'checkbox', checked: true, attrs: { 'aria-label': 'この部分を置く' } });
  const { append, title, near, flag } = rowParts(doc, item);
  const dest = append ? item.target : item.parent;
  // Titles as they were when the plan came, for places deleted while it is shown.
  const destName = doc.node(dest) ? crumbOf(doc, dest) : null;
  const note = String(item.note ?? '');
  const li = h(
    'li',
    { class: 'memo-item' },
    h('label', { class: 'check' }, check),
    h(
      'div',
      { class: 'item-main' },
      rowHead(doc, item, append, destName, hooks),
      title,
      near,
      note ? h('p', { class: 'item-note', text: `経緯: ${note}` }) : null,
      h('p', {
        class: 'item-text',
        text: opening(item.text, 80) + ([...String(item.text ?? '')].length > 80 ? '…' : ''),
      }),
      flag,
    ),
  );
  const recheck = () => {
    const now = placeNow(doc, item);
    if (near) near.hidden = !now.near;
    flag.hidden = !now.gone;
    if (now.gone) flag.textContent = goneText(append, destName);
  };
  recheck();
  return { li, check, title, item: { ...item, text: String(item.text ?? '') }, recheck };
}

/** Places the kept rows of the plan; the rest of the memo stays in the box. */
function placeKept(job, rows, plan, box) {
  const { doc } = job;
  const { hooks } = box;
  const kept = rows
    .filter((r) => r.check.checked)
    .map((r) => ({ ...r.item, title: r.title ? r.title.value.trim() : r.item.title }));
  const rest = rows
    .filter((r) => !r.check.checked)
    .map((r) => r.item.text)
    .join('\n\n');
  const since = doc.lastStep;
  const first = placeMemo(doc, hooks.actions(), kept, plan.t0);
  box.stop();
  box.setText(rest);
  hooks.applied(`メモを ${kept.length} か所に置きました`, since, () => {
    // Taken back (by any undo): the memo comes back into the box, before what was written
    // there since.
    const now = box.text();
    if (!now.trim() || now === rest) box.setText(plan.memo);
    else if (!now.includes(plan.memo)) box.setText(`${plan.memo}\n\n${now}`);
  });
  if (first) hooks.jump(first);
}

/**
 * Shows the plan (`memo`, `t0` when it was sent, its `items`) in `job`'s card. `box`: hooks,
 * text(), setText(value), unlock().
 */
export function showPlan(job, plan, box) {
  const { doc } = job;
  const { hooks } = box;
  const rows = plan.items.map((item) => proposalRow(doc, item, hooks));
  const place = h('button', { class: 'primary' });
  const count = () => {
    const n = rows.filter((r) => r.check.checked).length;
    place.textContent = `置く（${n} 件）`;
    place.disabled = !n;
  };
  for (const r of rows) r.check.addEventListener('change', count);
  count();
  const stop = () => {
    job.close();
    box.unlock();
  };
  place.addEventListener('click', () => (hooks.doc() !== doc ? stop() : placeKept(job, rows, plan, { ...box, stop })));
  const recheck = (what) => {
    if (what !== 'doc') return;
    if (hooks.doc() !== doc) return stop();
    for (const r of rows) r.recheck();
  };
  job.whenClosed(hooks.watch(recheck));
  const n = plan.items.length;
  fill(
    job.body,
    h('p', { class: 'ai-lead', text: n > 1 ? `メモを ${n} つに分けて置く案です。` : 'メモを置く案です。' }),
    h(
      'ul',
      { class: 'memo-items' },
      rows.map((r) => r.li),
    ),
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { text: 'やめる', on: { click: stop } }),
      place,
    ),
  );
  place.focus();
}
