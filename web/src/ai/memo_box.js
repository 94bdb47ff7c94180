// The "place a memo" box under the map: the user writes a memo without choosing its place, the
// AI proposes where its parts go (/api/route), and the user places what they keep in one undo
// step. The memo stays in the box until it is placed: while the AI thinks it is read-only,
// and what is not placed (unchecked, cancelled, failed) is still there afterwards. The box's
// text is kept in the browser's storage, so that closing the page loses none of it.

import { h, fill, autoGrow } from '../dom.js';
import { composing } from '../ime.js';
import { aiText, stateLine } from './how_to_enable.js';
import { runnerOf } from './runner.js';
import { crumbOf, titleOf, opening } from './places.js';
import { placeNow, placeMemo } from './route.js';
import { openImport } from './import_chat.js';
import { WORDS } from './words.js';

const DRAFT = 'vantorel.memo';

export function buildMemoBox(host, hooks) {
  const runner = runnerOf(hooks);
  const cards = h('div', { class: 'memo-cards' });
  const text = h('textarea', {
    class: 'memo-text',
    rows: 1,
    placeholder: 'どこに置くか迷うメモを書く — AI が置き場所を考えます',
    attrs: { 'aria-label': '振り分けるメモ' },
  });
  const fit = autoGrow(text, 180);
  const keep = () => {
    try {
      if (text.value) localStorage.setItem(DRAFT, text.value);
      else localStorage.removeItem(DRAFT);
    } catch {
      // Storage full or unavailable: the text is still in the box.
    }
  };
  const setText = (value) => {
    text.value = value;
    fit();
    keep();
    update();
  };
  const hint = h('input', {
    type: 'text',
    class: 'memo-hint',
    placeholder: '置き場所の希望（なくてもよい）',
    attrs: { 'aria-label': '置き場所の希望' },
  });
  const chip = h('button', { class: 'chip', hidden: true, title: '選んでいるトピックを置き場所の希望にする' });
  const submit = h('button', { class: 'primary', text: WORDS.route.label, title: `${WORDS.route.help}（Ctrl+Enter）` });
  const status = h('p', { class: 'hint memo-status' });
  const message = h('p', { class: 'memo-message', attrs: { role: 'alert' }, hidden: true });
  let locked = false;

  const say = (msg) => {
    message.textContent = msg || '';
    message.hidden = !msg;
  };
  const lock = (on) => {
    locked = on;
    text.readOnly = on;
    hint.readOnly = on;
    host.classList.toggle('busy', on);
    update();
  };
  const update = () => {
    const caps = hooks.caps();
    host.hidden = caps.known && !caps.ai && !caps.byok;
    submit.disabled = locked || !caps.ai || !text.value.trim();
    status.hidden = caps.ai;
    if (!caps.ai && status.dataset.said !== aiText(caps)) {
      status.dataset.said = aiText(caps);
      fill(
        status,
        stateLine(caps, () => hooks.openSettings()),
      );
    }
    const id = hooks.selected();
    chip.hidden = !id || !hooks.doc()?.node(id);
    if (!chip.hidden) chip.textContent = `選択中: ${titleOf(hooks.doc(), id)}`;
  };

  const send = () => {
    if (submit.disabled) return;
    const memo = text.value;
    const t0 = Date.now();
    say('');
    runner.run({
      key: 'route',
      name: 'メモの振り分け',
      failed: WORDS.route.failed,
      path: '/api/route',
      body: { text: memo, hint: hint.value },
      place: (card) => cards.replaceChildren(card),
      started: () => lock(true),
      ended: () => lock(false),
      input: (msg) => {
        say(msg);
        text.focus();
      },
      // もう一度 sends what the box holds now (it can be edited while the error shows).
      retry: send,
      answer: (body, job) => propose(job, memo, t0, Array.isArray(body.items) ? body.items.filter(isItem) : []),
    });
  };

  /** Shows the plan above the box; placing it writes the kept items. */
  const propose = (job, memo, t0, items) => {
    const doc = job.doc;
    const rows = items.map((item) => proposalRow(doc, item, hooks));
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
      lock(false);
    };
    place.addEventListener('click', () => {
      if (hooks.doc() !== doc) return stop();
      const kept = rows
        .filter((r) => r.check.checked)
        .map((r) => ({ ...r.item, title: r.title ? r.title.value.trim() : r.item.title }));
      const rest = rows
        .filter((r) => !r.check.checked)
        .map((r) => r.item.text)
        .join('\n\n');
      const since = doc.lastStep;
      const first = placeMemo(doc, hooks.actions(), kept, t0);
      stop();
      setText(rest);
      hooks.applied(`メモを ${kept.length} か所に置きました`, since, () => {
        // Taken back (by any undo): the memo comes back into the box, before what was written
        // there since.
        if (!text.value.trim() || text.value === rest) setText(memo);
        else if (!text.value.includes(memo)) setText(`${memo}\n\n${text.value}`);
      });
      if (first) hooks.jump(first);
    });
    const recheck = (what) => {
      if (what !== 'doc') return;
      if (hooks.doc() !== doc) return stop();
      for (const r of rows) r.recheck();
    };
    job.whenClosed(hooks.watch(recheck));
    fill(
      job.body,
      h('p', {
        class: 'ai-lead',
        text: items.length > 1 ? `メモを ${items.length} つに分けて置く案です。` : 'メモを置く案です。',
      }),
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
  };

  hooks.watch(update);

  text.addEventListener('input', () => {
    say('');
    keep();
    update();
  });
  text.addEventListener('keydown', (e) => {
    if (composing(e)) return;
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      send();
    }
  });
  hint.addEventListener('keydown', (e) => {
    if (!composing(e) && e.key === 'Enter') {
      e.preventDefault();
      send();
    }
  });
  chip.addEventListener('click', () => {
    const id = hooks.selected();
    if (id && hooks.doc().node(id) && !locked) hint.value = crumbOf(hooks.doc(), id);
  });
  submit.addEventListener('click', send);
  host.append(
    cards,
    h(
      'div',
      { class: 'memo-box' },
      text,
      h(
        'div',
        { class: 'memo-row' },
        hint,
        chip,
        h('span', { class: 'grow' }),
        h('button', {
          class: 'link-button',
          text: WORDS.importChat.label,
          title: WORDS.importChat.help,
          on: { click: () => openImport(hooks) },
        }),
        submit,
      ),
      message,
      status,
    ),
  );
  try {
    text.value = localStorage.getItem(DRAFT) || '';
  } catch {}
  fit();
  update();
}

function isItem(v) {
  return v && typeof v === 'object' && !Array.isArray(v);
}

/** One item of the plan: what happens to which part of the memo, and where. */
function proposalRow(doc, item, hooks) {
  const check = h('input', { type: 'checkbox', checked: true, attrs: { 'aria-label': 'この部分を置く' } });
  const append = item.mode === 'append';
  const dest = append ? item.target : item.parent;
  // Titles as they were when the plan came, for places deleted while it is shown.
  const destName = doc.node(dest) ? crumbOf(doc, dest) : null;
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
  const note = String(item.note ?? '');
  const li = h(
    'li',
    { class: 'memo-item' },
    h('label', { class: 'check' }, check),
    h(
      'div',
      { class: 'item-main' },
      h(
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
      ),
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
    if (!now.gone) return;
    if (!append) flag.textContent = '置き場所が消えたので、一番上に作ります。';
    else
      flag.textContent = destName
        ? `「${destName}」は消えたので、一番上に新しいトピックを作ります。`
        : '追記先のトピックは消えたので、一番上に新しいトピックを作ります。';
  };
  recheck();
  return { li, check, title, item: { ...item, text: String(item.text ?? '') }, recheck };
}
