// The side-by-side view for changes that clash with what another window saved meanwhile, or
// with another device's version of a topic (a clash whose `from` is "device": this device's
// version, held by the back end, against the one the world shows now). Each clashing topic
// shows both versions; the user keeps one or merges them. Until decided, this page's version
// stays in memory (and in the browser's storage), never sent and never dropped.

import { h, timeText } from './dom.js';
import { modal } from './ui.js';
import { asText, authorName } from './text.js';
import { mergeNodes, mergeMeta } from './merge.js';

/** The `from` of a clash with another device's version: the page holds this device's version
 * (FROM_DEVICE), or another device's from a conflict copy while the world shows this device's
 * (FROM_OTHER_DEVICE). */
export const FROM_DEVICE = 'device';
export const FROM_OTHER_DEVICE = 'otherDevice';

// How the view names the two sides of a clash: another window's, or another device's.
const WORDS = {
  window: {
    title: '別の画面の変更と重なりました',
    intro:
      '同じところが別の画面（または別のタブ）でも変更されていました。どちらを残すか選ぶか、両方をまとめてください。決めるまで、この画面の内容は消えません。',
    mine: 'この画面',
    theirs: 'もう一方（保存済み）',
    keepMine: 'この画面の内容を残す',
    keepTheirs: 'もう一方の内容を残す',
  },
  device: {
    title: 'ほかの端末の変更と重なりました',
    intro:
      '同じトピックが、この端末とほかの端末の両方で変更されていました。どちらを残すか選ぶか、両方をまとめてください。決めるまで、この端末の内容は消えません。',
    mine: 'この端末',
    theirs: 'ほかの端末',
    keepMine: 'この端末の内容を残す',
    keepTheirs: 'ほかの端末の内容を残す',
  },
  otherDevice: {
    title: 'ほかの端末の変更と重なりました',
    intro:
      '同じトピックが、この端末とほかの端末の両方で変更されていました。どちらを残すか選ぶか、両方をまとめてください。決めるまで、どちらの内容も消えません。',
    mine: 'ほかの端末',
    theirs: 'この端末',
    keepMine: 'ほかの端末の内容を残す',
    keepTheirs: 'この端末の内容を残す',
  },
  both: {
    title: '重なった変更があります',
    intro:
      '同じところが、別の画面やほかの端末でも変更されていました。どちらを残すか選ぶか、両方をまとめてください。決めるまで、こちらの内容は消えません。',
  },
};
const wordsOf = (it) => WORDS[it.from] || WORDS.window;

/**
 * Shows the clashes; `decide(key, value)` receives each decision. `current(key)` gives this
 * page's version at the moment of deciding, so that what was typed while the dialog was open
 * is part of it. Dismissing the dialog leaves the clashes undecided (the top bar offers to
 * come back to them); `closed()` runs however the dialog closes. `memory` ({choice, title},
 * maps by key) keeps the choices and merged titles made so far when the dialog is shown again.
 */
export function showConflicts(items, { decide, current, closed, memory = { choice: new Map(), title: new Map() } }) {
  const { choice, title: mergedTitle } = memory;
  for (const it of items) if (!choice.has(it.key)) choice.set(it.key, 'merge');
  const list = h('div', { class: 'conflicts' });
  for (const it of items) list.append(conflictCard(it, choice, mergedTitle));
  const kinds = new Set(items.map(wordsOf));
  const words = kinds.size > 1 ? WORDS.both : [...kinds][0];
  const dlg = modal({
    title: words.title,
    wide: true,
    className: 'conflict-dialog',
    onClosed: closed,
    body: h('div', {}, h('p', { text: words.intro }), list),
    buttons: [
      { label: 'あとで決める' },
      {
        label: '決定',
        kind: 'primary',
        run: () => {
          for (const it of items) {
            const c = choice.get(it.key);
            const mine = current(it.key);
            let v;
            if (c === 'mine') v = mine;
            else if (c === 'theirs') v = it.theirs;
            else if (it.key.startsWith('n:')) {
              v = mergeNodes(it.base, mine, it.theirs);
              if (v && mergedTitle.has(it.key)) v = { ...v, title: mergedTitle.get(it.key) };
            } else v = mergeMeta(it.key.slice(2), it.base, mine, it.theirs);
            decide(it.key, v);
          }
        },
      },
    ],
  });
  return dlg;
}

function conflictCard(it, choice, mergedTitle) {
  const words = wordsOf(it);
  const isNode = it.key.startsWith('n:');
  const label = isNode
    ? `トピック「${asText((it.mine || it.theirs || {}).title).split('\n')[0] || '（無題）'}」`
    : metaLabel(it.key.slice(2));
  const side = (v, heading) =>
    h(
      'div',
      { class: 'side' },
      h('h4', { text: heading }),
      v === undefined
        ? h('p', { class: 'muted', text: '（削除されています）' })
        : isNode
          ? nodeSummary(v)
          : h('pre', { text: metaText(v) }),
    );
  const merged = isNode ? mergeNodes(it.base, it.mine, it.theirs) : null;
  const titleBox = merged
    ? h('textarea', {
        class: 'merged-title',
        value: mergedTitle.get(it.key) ?? asText(merged.title),
        rows: 2,
        disabled: choice.get(it.key) !== 'merge',
        attrs: { 'aria-label': 'まとめた名前' },
        on: { input: (e) => mergedTitle.set(it.key, e.target.value) },
      })
    : null;
  const radios = h('div', { class: 'choices', attrs: { role: 'radiogroup' } });
  const opt = (value, text) => {
    const input = h('input', {
      type: 'radio',
      name: `c-${it.key}`,
      value,
      checked: choice.get(it.key) === value,
      on: {
        change: () => {
          choice.set(it.key, value);
          if (titleBox) titleBox.disabled = value !== 'merge';
        },
      },
    });
    return h('label', {}, input, ` ${text}`);
  };
  radios.append(opt('merge', '両方をまとめる'), opt('mine', words.keepMine), opt('theirs', words.keepTheirs));
  return h(
    'section',
    { class: 'conflict', dataset: { key: it.key } },
    h('h3', { text: label }),
    h('div', { class: 'sides' }, side(it.mine, words.mine), side(it.theirs, words.theirs)),
    radios,
    titleBox ? h('label', { class: 'merged' }, 'まとめた名前', titleBox) : null,
  );
}

function nodeSummary(n) {
  const posts = Array.isArray(n.posts) ? n.posts : [];
  return h(
    'div',
    {},
    h('p', { class: 'title', text: asText(n.title) || '（無題）' }),
    posts.length
      ? h(
          'ul',
          { class: 'mini-posts' },
          posts
            .slice(-6)
            .map((p) =>
              h(
                'li',
                {},
                h('span', { class: 'muted', text: `${authorName(p && p.by)} ${timeText(p && p.at)}  ` }),
                asText(p && p.text),
              ),
            ),
        )
      : h('p', { class: 'muted', text: 'メモなし' }),
  );
}

function metaLabel(k) {
  return { name: '世界の名前', links: 'つながり' }[k] || `設定「${k}」`;
}
function metaText(v) {
  return typeof v === 'string' ? v : Array.isArray(v) ? `${v.length} 件` : JSON.stringify(v);
}

/**
 * The clashes of the open world held until the person decides them, and their dialog. `hooks`:
 * saver() (the open world's saver: it takes the decisions), current(key) (the value now),
 * origin(key) (the `from` of a clash, see the top of this file).
 */
export class HeldClashes {
  constructor(hooks) {
    this.hooks = hooks;
    this.items = new Map();
    this.memory = { choice: new Map(), title: new Map() };
    this.dialog = null;
  }

  /** Holds the clashes the saver reports and shows them. */
  add(list) {
    for (const it of list) {
      this.items.set(it.key, it);
      // A clash raised again has a newer version on the other side: a title merged from the
      // older one is not kept.
      this.memory.title.delete(it.key);
    }
    this.open();
  }

  /** Shows the dialog of the clashes held (again). */
  open() {
    this.close();
    if (!this.items.size) return;
    const items = [...this.items.values()].map((it) => ({ ...it, from: this.hooks.origin?.(it.key) }));
    this.dialog = showConflicts(items, {
      decide: (key, value) => {
        this.items.delete(key);
        this.memory.choice.delete(key);
        this.memory.title.delete(key);
        this.hooks.saver().resolve(key, value);
      },
      current: (key) => this.hooks.current(key),
      // A clash that arrives while the dialog is open shows it again: what was chosen and
      // typed in it so far stays.
      memory: this.memory,
      closed: () => {
        this.dialog = null;
        this.hooks.saver()?.show();
      },
    });
  }

  /** Closes the dialog; the clashes of a saver that is closed (another world) go with it. */
  close() {
    if (this.dialog) this.dialog.close();
    this.dialog = null;
    const saver = this.hooks.saver();
    if (!saver || saver.closed) {
      this.items.clear();
      this.memory = { choice: new Map(), title: new Map() };
    }
  }
}
