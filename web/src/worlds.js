// The side list of worlds, the new-world dialog with its templates, and the trash.

import * as api from './api.js';
import { h, clear, ago, dateText } from './dom.js';
import { icon } from './icons.js';
import { modal, toast, confirmDialog } from './ui.js';
import { isSubmitEnter } from './ime.js';
import { worldToolList } from './ai_slots.js';
import { showHistory } from './history/index.js';

const TRASH_DAYS = 30;
const DAY = 86400000;

/** The templates of a new world as radio buttons, 白紙 first and chosen; chosen() gives the id. */
function templateChoice(templates) {
  let chosen = '';
  const options = h('div', { class: 'templates', attrs: { role: 'radiogroup', 'aria-label': 'ひな形' } });
  const pick = (id) => {
    chosen = id;
    for (const b of options.children) b.setAttribute('aria-checked', String(b.dataset.id === id));
  };
  const option = (id, title, desc, count) =>
    h(
      'button',
      {
        class: 'template',
        dataset: { id },
        attrs: { role: 'radio', 'aria-checked': 'false' },
        on: { click: () => pick(id) },
      },
      h('strong', { text: title }),
      h('span', { class: 'muted', text: desc }),
      count > 0 ? h('span', { class: 'count', text: `${count} 件のトピック` }) : null,
    );
  options.append(option('', '白紙', 'トピックのない世界から始めます。', 0));
  for (const t of templates) options.append(option(String(t.id), t.name || t.id, t.desc || '', t.count));
  pick('');
  return { options, chosen: () => chosen };
}

export class WorldList {
  /**
   * `hooks`: world() (the open id), worldName(), topicCount(), savedAt(), unsaved(), open(id),
   * rename(), focusMap(), settings(), runTool(tool), history (the kept-states view's hooks).
   */
  constructor(host, hooks) {
    this.host = host;
    this.hooks = hooks;
    this.items = [];
    this.available = true;
    // Rows of worlds this page has left, as it last saw them: {count, updated, at}. An answer
    // of the back end asked for before `at` is older than they are.
    this.left = new Map();
    this.latest = null;
    this.list = h('ul', { class: 'world-list', attrs: { 'aria-label': '世界の一覧' } });
    this.note = h('p', { class: 'hint', hidden: true });
    // "3分前" grows older while the page is open.
    setInterval(() => this.render(), 60000);
    // Another window or program may have changed any world meanwhile.
    window.addEventListener('focus', () => this.load());
    host.append(
      h(
        'header',
        { class: 'side-head' },
        h('h2', { text: '世界' }),
        h(
          'button',
          {
            class: 'icon-button',
            title: '新しい世界',
            attrs: { 'aria-label': '新しい世界' },
            on: { click: () => this.create() },
          },
          icon('plus'),
        ),
      ),
      this.list,
      this.note,
      h(
        'footer',
        { class: 'side-foot' },
        worldToolList().map((t) =>
          h(
            'button',
            { class: 'link-button', on: { click: () => hooks.runTool(t) } },
            icon(t.icon, { size: 16 }),
            ` ${t.label}`,
            t.badge || null,
          ),
        ),
        h(
          'button',
          { class: 'link-button', on: { click: () => this.trash() } },
          icon('trash', { size: 16 }),
          ' ゴミ箱',
        ),
        h(
          'button',
          { class: 'link-button', on: { click: () => hooks.settings() } },
          icon('gear', { size: 16 }),
          ' 設定とツール',
        ),
      ),
    );
  }

  /** Reads the list again; resolves once the latest list asked for is shown. */
  load() {
    const at = Date.now();
    // A list asked for later may hold what this one misses: only the latest is shown.
    const done = api.get('/api/worlds').then((reply) => (done === this.latest ? this.take(reply, at) : this.latest));
    this.latest = done;
    return done;
  }

  take(reply, at) {
    const r = reply.expect(Array.isArray);
    this.available = r.ok;
    for (const [id, row] of this.left) if (row.at < at) this.left.delete(id);
    this.items = (r.ok ? r.body : []).map((w) => (this.left.has(w.id) ? { ...w, ...this.left.get(w.id) } : w));
    this.render();
  }

  /**
   * The open world is being left, its pending saves sent: its row keeps what it shows now (the
   * page's own count and last save), which the back end's list may not have had yet. What
   * could not be saved leaves the row to the back end's list.
   */
  leaving() {
    const id = this.hooks.world();
    if (this.hooks.unsaved()) return this.load();
    const w = this.items.find((x) => x.id === id);
    if (!w) return;
    const row = {
      count: this.hooks.topicCount(),
      updated: Math.max(w.updated || 0, this.hooks.savedAt()),
      at: Date.now(),
    };
    this.left.set(id, row);
    Object.assign(w, row);
  }

  render() {
    clear(this.list);
    let items = this.items;
    const open = this.hooks.world();
    if (!items.some((w) => w.id === open))
      items = [{ id: open, name: this.hooks.worldName(), count: this.hooks.topicCount() }, ...items];
    for (const w of items) this.list.append(this.row(w, w.id === open));
    this.note.hidden = this.available;
    this.note.textContent = this.available ? '' : '世界の一覧はまだ読み込めません。';
  }

  /** The row of world `w` (`current`: the open one, told by this page). */
  row(w, current) {
    const name = current ? this.hooks.worldName() || w.name : w.name;
    const count = current ? this.hooks.topicCount() : w.count;
    // The open world's last change is this page's last save when that came later.
    const updated = current ? Math.max(w.updated || 0, this.hooks.savedAt()) : w.updated;
    const meta = w.unreadable
      ? h('span', { class: 'world-meta warn', text: '読み取れません', title: `${w.file}（${w.unreadable}）` })
      : h('span', {
          class: 'world-meta',
          text: `${count >= 0 ? `${count} 件` : ''}${updated ? ` ・ ${ago(updated)}` : ''}`,
        });
    const menu = (title, label, iconName, click) =>
      h(
        'button',
        { class: 'icon-button small row-menu', title, attrs: { 'aria-label': label }, on: { click } },
        icon(iconName, { size: 14 }),
      );
    return h(
      'li',
      { class: current ? 'current' : '' },
      h(
        'button',
        {
          class: 'world',
          title: name || '',
          attrs: { 'aria-current': current ? 'true' : 'false' },
          on: { click: () => !current && this.hooks.open(w.id), dblclick: () => current && this.hooks.rename() },
        },
        ...nameLines(name || '（名前なし）'),
        meta,
      ),
      menu('以前の状態', `「${name}」の以前の状態`, 'restore', () =>
        this.showHistory(w.id, { unreadable: Boolean(w.unreadable) }),
      ),
      w.id !== 'main' ? menu('ゴミ箱へ', `「${name}」をゴミ箱へ`, 'trash', () => this.remove(w.id, name)) : null,
    );
  }

  /**
   * The earlier states of world `id`; `unreadable`: its file cannot be read, so it is not opened
   * first (see showHistory).
   */
  showHistory(id, { unreadable = false } = {}) {
    const name = this.items.find((w) => w.id === id)?.name || id;
    return showHistory(this.hooks.history, id, { unreadable, name });
  }

  /** The new-world dialog: a name and a template. */
  async create() {
    const r = (await api.get('/api/templates')).expect(Array.isArray);
    const templates = r.ok ? r.body : [];
    const name = h('input', {
      type: 'text',
      placeholder: '新しい世界',
      maxLength: 40,
      attrs: { 'aria-label': '世界の名前' },
    });
    const { options, chosen } = templateChoice(templates);
    let made = false;
    const go = async () => {
      const wanted = { name: name.value, template: chosen() || null };
      const reply = (await api.post('/api/worlds/new', wanted)).expect((b) => b.id);
      if (!reply.ok) {
        toast(reply.error, { kind: 'warn' });
        return false;
      }
      made = await this.hooks.open(reply.body.id);
      this.load();
    };
    name.addEventListener('keydown', (e) => {
      if (isSubmitEnter(e)) {
        e.preventDefault();
        dlg.el.querySelector('footer button.primary').click();
      }
    });
    const dlg = modal({
      title: '新しい世界',
      body: h(
        'div',
        { class: 'form' },
        h('label', {}, '名前', name),
        h('p', { class: 'label', text: 'ひな形' }),
        options,
        r.ok ? null : h('p', { class: 'hint', text: 'ひな形の一覧はまだ読み込めません。' }),
      ),
      buttons: [{ label: 'やめる' }, { label: '作る', kind: 'primary', run: go }],
      // Keys typed next belong to the new world's map, not to the button that opened the dialog.
      onClosed: () => made && this.hooks.focusMap(),
    });
  }

  async remove(id, name) {
    const ok = await confirmDialog(
      'ゴミ箱へ移す',
      `「${name}」をゴミ箱へ移します。${TRASH_DAYS}日のあいだは元に戻せます。`,
      'ゴミ箱へ',
      true,
    );
    if (!ok) return;
    if (id === this.hooks.world()) await this.hooks.open('main');
    const r = await api.post('/api/worlds/delete', { id });
    if (!r.ok) return toast(r.error, { kind: 'warn' });
    toast(`「${name}」をゴミ箱へ移しました`, { action: () => this.trash(), label: 'ゴミ箱を見る' });
    this.load();
  }

  /** The trash: deleted worlds with the days left before they are removed. */
  async trash() {
    const box = h('div', { class: 'trash' }, h('p', { class: 'muted', text: '読み込み中…' }));
    const dlg = modal({ title: 'ゴミ箱', body: box, wide: true });
    const r = (await api.get('/api/worlds/trash')).expect(Array.isArray);
    clear(box);
    if (!r.ok) return box.append(h('p', { text: r.error }));
    if (!r.body.length) return box.append(h('p', { class: 'muted', text: 'ゴミ箱は空です。' }));
    box.append(h('p', { class: 'hint', text: `消した世界は${TRASH_DAYS}日たつと完全に消えます。` }));
    const ul = h('ul', { class: 'trash-list' });
    for (const t of r.body) {
      // The last day counts as none left: the world goes within it.
      const left = Math.max(0, TRASH_DAYS - Math.floor((Date.now() - Number(t.deleted || 0)) / DAY));
      ul.append(
        h(
          'li',
          {},
          h(
            'div',
            { class: 'grow' },
            h('strong', {
              text: t.name === null || t.name === undefined || t.name === '' ? '（名前なし）' : String(t.name),
            }),
            h('span', {
              class: 'muted',
              text: ` ${t.count >= 0 ? `${t.count} 件 ・ ` : ''}${t.deleted ? `${dateText(t.deleted)} に削除 ・ ` : ''}${left ? `あと ${left} 日` : 'まもなく完全に消えます'}`,
            }),
          ),
          h(
            'button',
            {
              on: {
                click: async () => {
                  const rr = (await api.post('/api/worlds/restore', { file: t.file })).expect((b) => b.id);
                  if (!rr.ok) return toast(rr.error, { kind: 'warn' });
                  dlg.close();
                  await this.load();
                  toast('世界を元に戻しました', { action: () => this.hooks.open(rr.body.id), label: '開く' });
                },
              },
            },
            icon('restore', { size: 16 }),
            ' 元に戻す',
          ),
        ),
      );
    }
    box.append(ul);
  }
}

/**
 * The lines of a world's name in the list: a closing part in brackets (the date of a world
 * brought back from an earlier state, "…（2026年1月2日 の状態）") goes on a line of its own, so
 * that cutting a long name never hides what tells it from the world it was made from.
 */
function nameLines(name) {
  const m = /^(.*?\S)\s*[（(]([^（）()]+)[）)]$/su.exec(name);
  if (!m) return [h('span', { class: 'world-name', text: name })];
  return [h('span', { class: 'world-name', text: m[1] }), h('span', { class: 'world-name-tail', text: m[2] })];
}
