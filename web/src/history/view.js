// The kept states of the open world: a list grouped by day; the chosen state shown read-only
// on a map of its own, with how it differs from now; and the two ways back, as a new world or
// over the world now (one change, undone like any other).

import * as api from '../api.js';
import { h, fill } from '../dom.js';
import { modal, toast, confirmDialog } from '../ui.js';
import { WorldDoc } from '../doc.js';
import { MapView } from '../map/view.js';
import { markSeen } from '../tour.js';
import { compare, restoreChanges } from './compare.js';

const WEEKDAYS = '日月火水木金土';
// Titles listed per kind of difference; the counts say how many there are in all.
const LISTED = 50;

// What each kind of kept state is, for the list's and the banner's tooltips.
const KINDS = {
  日ごと: 'その日の最初の変更より前の状態です。30日分残ります。',
  起動時: 'アプリを起動したときの状態です。最近の10回分が残ります。',
  直前: '最近の一続きの編集より前の状態です。1分に1回まで新しくなります。',
  書きかけ: '保存の途中で止まったときに残ったファイルです。最後まで書けているとは限りません。',
  保管庫: 'バックアップの ZIP ファイル（「バックアップを作る」や自動のバックアップ）に入っている状態です。',
};

const two = (n) => String(n).padStart(2, '0');
const clock = (ms) => `${two(new Date(ms).getHours())}:${two(new Date(ms).getMinutes())}`;

/** "今日", "昨日", or "12月15日（火）" (with the year when it is not this year's). */
export function dayText(ms, now = new Date()) {
  const d = new Date(ms);
  const start = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const days = Math.round((start(now) - start(d)) / 86400000);
  if (days === 0) return '今日';
  if (days === 1) return '昨日';
  const year = d.getFullYear() === now.getFullYear() ? '' : `${d.getFullYear()}年`;
  return `${year}${d.getMonth() + 1}月${d.getDate()}日（${WEEKDAYS[d.getDay()]}）`;
}

/** "12月15日 10:30". */
export function whenText(ms) {
  const d = new Date(ms);
  return `${d.getMonth() + 1}月${d.getDate()}日 ${clock(ms)}`;
}

const title = (node) =>
  String(node?.title || '')
    .split('\n')[0]
    .trim() || '（無題）';

/**
 * Opens the view for the open world, or for world `apart` ({world, name}) that is not open
 * because its file cannot be read: its states can then only be opened as a new world. `hooks`:
 * world(), worldName(), doc() (the open WorldDoc), open(id), reloadWorlds(), undoToast(text, since).
 */
export async function openHistory(hooks, apart = null) {
  await new HistoryView(hooks, apart).load();
}

class HistoryView {
  constructor(hooks, apart) {
    this.hooks = hooks;
    this.apart = apart;
    this.world = apart ? apart.world : hooks.world();
    this.name = (apart ? apart.name : hooks.worldName()) || '（名前なし）';
    this.map = null;
    this.list = h(
      'div',
      { class: 'history-list', attrs: { 'aria-label': '以前の状態の一覧' } },
      hint('読み込んでいます…'),
    );
    this.preview = h('div', { class: 'history-preview' }, hint('左の一覧から選ぶと、その時の地図をここに見せます。'));
    this.dlg = modal({
      title: `以前の状態 — ${this.name}`,
      body: h('div', { class: 'history' }, this.list, this.preview),
      wide: true,
      className: 'history-dialog',
      onClosed: () => this.map?.dispose(),
    });
  }

  /** Lists the kept states. */
  async load() {
    const r = (await api.get('/api/history', this.world)).expect((b) => Array.isArray(b.states));
    if (!r.ok) return fill(this.list, hint(r.error, 'warn'));
    fill(this.list, ...rows(r.body.states, (state, row) => this.show(state, row)));
  }

  /** Shows `state` (its `row` in the list) read-only, with how it differs from now. */
  async show(state, row) {
    const { list, preview, apart, world } = this;
    for (const r of list.querySelectorAll('.history-row')) r.setAttribute('aria-current', String(r === row));
    fill(preview, hint('開いています…'));
    const r = (await api.post('/api/history/open', { ref: state.ref }, world)).expect((b) => b.world);
    const moved = !apart && this.hooks.world() !== world;
    if (!row.isConnected || row.getAttribute('aria-current') !== 'true' || moved) return;
    if (!r.ok) return fill(preview, hint(r.error, 'warn'));
    this.map?.dispose();
    const then = new WorldDoc(r.body.world);
    const host = h('div', {
      class: 'history-map',
      attrs: { tabindex: '-1', 'aria-label': `${whenText(state.time)} の地図` },
    });
    const select = (id) => {
      this.map.select([id]);
      this.map.centerOn(id);
    };
    fill(
      preview,
      banner(state),
      apart
        ? hint('今のファイルは読み取れないので、今との違いは示せません。')
        : differences(then, this.hooks.doc(), select),
      host,
      this.actions(state, then),
    );
    this.map = new MapView(host, { selected: () => {} });
    this.map.setDoc(then);
  }

  /** The ways back: as a new world, or (for the open world) over the world now. */
  actions(state, then) {
    const { apart } = this;
    return h(
      'div',
      { class: 'history-actions' },
      h('button', {
        class: apart ? 'primary' : '',
        text: '新しい世界として開く',
        on: { click: (e) => once(e, () => this.asNewWorld(state)) },
      }),
      apart
        ? null
        : h('button', {
            class: 'primary',
            text: 'この状態に戻す',
            on: { click: (e) => once(e, () => this.over(state, then)) },
          }),
    );
  }

  async asNewWorld(state) {
    const { hooks } = this;
    const r = (await api.post('/api/history/restore', { ref: state.ref }, this.world)).expect((b) => b.id);
    if (!r.ok) return toast(r.error, { kind: 'warn' });
    this.dlg.close();
    // The copy carries the world's welcome, which its reader has had already.
    markSeen(r.body.id);
    await hooks.open(r.body.id);
    hooks.reloadWorlds();
    toast(`「${r.body.name}」を新しい世界として開きました`);
  }

  async over(state, then) {
    const { hooks } = this;
    const sure = await confirmDialog(
      'この状態に戻す',
      `「${this.name}」を ${whenText(state.time)} の状態に戻します。今の内容は「元に戻す」（Ctrl+Z）で取り戻せます。`,
      '戻す',
    );
    if (!sure || hooks.world() !== this.world) return;
    const doc = hooks.doc();
    const since = doc.lastStep;
    doc.apply(restoreChanges(doc, then.data), { label: '以前の状態に戻す' });
    this.dlg.close();
    hooks.undoToast(`${whenText(state.time)} の状態に戻しました`, since);
  }
}

/** What the preview shows above the map: which state it is, and that it is read-only. */
function banner(state) {
  return h(
    'div',
    { class: 'history-banner', attrs: { role: 'status' } },
    h('strong', { text: `${whenText(state.time)} の状態（${state.kind}）`, title: KINDS[state.kind] || '' }),
    h('span', { text: '見るだけの表示です。ここでは編集できません。' }),
  );
}

/** Runs `work` for a click; the buttons beside it take no click until it is done. */
async function once(e, work) {
  const buttons = [...e.currentTarget.parentElement.querySelectorAll('button')];
  if (buttons.some((b) => b.disabled)) return;
  for (const b of buttons) b.disabled = true;
  try {
    await work();
  } finally {
    for (const b of buttons) b.disabled = false;
  }
}

function hint(text, kind = '') {
  return h('p', { class: `hint ${kind}`, text });
}

/** The list's rows under a heading per day, newest first as the back end gives them. */
function rows(states, show) {
  if (!states.length) return [hint('この世界の以前の状態はまだありません。保存した日ごと・起動ごとに残っていきます。')];
  const out = [];
  let day = '';
  for (const s of states) {
    if (dayText(s.time) !== day) out.push(h('h3', { class: 'history-day', text: (day = dayText(s.time)) }));
    const row = h(
      'button',
      {
        class: 'history-row',
        disabled: !s.readable,
        title: s.readable ? `${s.name || '（名前なし）'}・${Math.ceil(s.size / 1024)} KB` : '',
        on: { click: () => show(s, row) },
      },
      h('span', { class: 'history-time', text: clock(s.time) }),
      h('span', { class: 'history-kind', text: s.kind, title: KINDS[s.kind] || '' }),
      h('span', { class: 'history-count', text: s.readable ? `${s.topics} 件` : s.problem }),
    );
    out.push(row);
  }
  return out;
}

/** How `then` differs from `now`: counts, and the topics by title (those of `then` jump). */
function differences(then, now, jump) {
  const d = compare(then.data, now.data);
  if (!d.onlyThen.length && !d.onlyNow.length && !d.changed.length) return hint('今と同じ内容です。');
  const group = (label, ids, doc, canJump) => {
    if (!ids.length) return null;
    const items = ids
      .slice(0, LISTED)
      .map((id) =>
        h(
          'li',
          {},
          canJump
            ? h('button', { class: 'link-button', text: title(doc.node(id)), on: { click: () => jump(id) } })
            : h('span', { text: title(doc.node(id)) }),
        ),
      );
    if (ids.length > LISTED) items.push(h('li', { class: 'muted', text: `ほか ${ids.length - LISTED} 件` }));
    return h('div', { class: 'history-group' }, h('h4', { text: `${label}（${ids.length} 件）` }), h('ul', {}, items));
  };
  return h(
    'details',
    { class: 'history-diff' },
    h('summary', {
      text: `今と比べて: この時だけあった ${d.onlyThen.length} 件・その後に増えた ${d.onlyNow.length} 件・中身が違う ${d.changed.length} 件`,
    }),
    group('中身が違う', d.changed, then, true),
    group('この時だけあった', d.onlyThen, then, true),
    group('その後に増えた', d.onlyNow, now, false),
  );
}
