// Settings and tools: AI availability and the API key, the study schedule, Markdown export, the
// way to the open world's earlier states, backup archive, feedback, the past-exam list, the sync
// tool's conflict copies of other files and the version.

import * as api from './api.js';
import { h, clear } from './dom.js';
import { modal, toast } from './ui.js';
import { showHistory } from './history/index.js';
import { aiText, howToEnable } from './ai/how_to_enable.js';
import { reviewSettingsSection } from './review/settings.js';

/**
 * Opens the settings; `focus` "ai" goes straight to the API key. `hooks`: world(), caps(), setCaps(caps),
 * refreshCaps(), showIntro(), history (the kept-states view's hooks).
 */
export function openSettings(hooks, { focus } = {}) {
  const body = h('div', { class: 'settings' });
  const dlg = modal({ title: '設定とツール', body, wide: true });
  const ai = aiSection(hooks);
  body.append(
    ai,
    reviewSettingsSection(),
    exportSection(hooks),
    historySection(hooks, dlg),
    backupSection(),
    feedbackSection(),
    examSection(),
    copiesSection(),
    aboutSection(hooks),
  );
  // What AI can do may not be known yet (the back end did not answer at start).
  if (!hooks.caps().known) hooks.refreshCaps();
  if (focus === 'ai') setTimeout(() => (ai.querySelector('input') || ai).focus(), 0);
  return dlg;
}

function section(title, ...children) {
  return h('section', { class: 'setting' }, h('h3', { text: title }), ...children);
}

function resultLine() {
  return h('p', { class: 'result', attrs: { role: 'status' } });
}

/** A "show in the file manager" button for a path inside the export or archive folder. */
function showButton(path) {
  return h('button', {
    class: 'link-button',
    text: 'フォルダで表示',
    on: {
      click: async () => {
        const r = await api.post('/api/open', { path });
        if (!r.ok) toast(r.error, { kind: 'warn' });
      },
    },
  });
}

function aiSection(hooks) {
  // Both kept up to date by the app when what AI can do becomes known or changes.
  const status = h('p', { class: 'ai-status', text: aiText(hooks.caps()) });
  const how = h('div', { class: 'ai-how' }, howToEnable(hooks.caps()));
  const msg = resultLine();
  const key = h('input', {
    type: 'password',
    placeholder: 'sk-ant-…',
    autocomplete: 'off',
    attrs: { 'aria-label': 'API キー' },
  });
  const apply = async (value) => {
    msg.textContent = value ? '確かめています…' : '削除しています…';
    const r = (await api.post('/api/ai/key', { key: value })).expect((b) => b.ok);
    const had = hooks.caps().aiSource === 'key';
    msg.textContent = !r.ok
      ? r.error
      : value
        ? 'キーを確かめて保存しました。'
        : had
          ? 'キーを削除しました。'
          : '保存されたキーはありませんでした。';
    // A key that was refused is answered with what AI can do now all the same.
    if (r.status === 200 && api.isRecord(r.body))
      hooks.setCaps({ ...hooks.caps(), known: true, ai: !!r.body.ai, aiSource: r.body.aiSource ?? null });
    if (r.ok) key.value = '';
  };
  const keyForm =
    hooks.caps().byok || !hooks.caps().known
      ? h(
          'div',
          { class: 'inline-form' },
          key,
          h('button', {
            class: 'primary',
            text: '確かめて保存',
            on: { click: () => key.value.trim() && apply(key.value) },
          }),
          h('button', { text: 'キーを削除', on: { click: () => apply('') } }),
        )
      : null;
  return section(
    'AI の設定',
    status,
    how,
    keyForm,
    keyForm ? h('p', { class: 'hint', text: 'キーはこのコンピューターの鍵の保管場所にだけ置かれます。' }) : null,
    msg,
  );
}

function exportSection(hooks) {
  const msg = resultLine();
  const btn = h('button', {
    text: 'Markdown に書き出す',
    on: {
      click: async () => {
        btn.disabled = true;
        msg.textContent = '書き出しています…';
        const r = (await api.post('/api/export', {}, hooks.world())).expect((b) => b.path);
        btn.disabled = false;
        clear(msg);
        if (r.ok) {
          msg.append(
            `${r.body.count ?? ''} 件のトピックを書き出しました: `,
            h('code', { text: r.body.path }),
            ' ',
            showButton(r.body.path),
          );
        } else msg.textContent = r.error;
      },
    },
  });
  return section(
    '書き出し',
    h('p', { class: 'hint', text: '開いている世界を、トピックごとの Markdown ファイルにします。' }),
    btn,
    msg,
  );
}

function historySection(hooks, dlg) {
  const btn = h('button', { text: '以前の状態を見る', on: { click: () => (dlg.close(), showHistory(hooks.history)) } });
  return section(
    '以前の状態',
    h('p', { class: 'hint', text: '開いている世界の、日ごと・起動ごとに残した状態やバックアップを見て、戻せます。' }),
    btn,
  );
}

function backupSection() {
  const msg = resultLine();
  const btn = h('button', {
    text: 'バックアップを作る',
    on: {
      click: async () => {
        btn.disabled = true;
        msg.textContent = '作っています…';
        const r = (await api.post('/api/backup/export', {})).expect((b) => b.path);
        btn.disabled = false;
        clear(msg);
        if (r.ok) {
          // The back end shows the new archive in the file manager itself.
          msg.append(
            `${r.body.worlds ?? ''} 個の世界をまとめました（ファイルマネージャーで開きます）: `,
            h('code', { text: r.body.path }),
          );
        } else msg.textContent = r.error;
      },
    },
  });
  return section(
    'バックアップ',
    h('p', { class: 'hint', text: 'すべての世界と画像を一つの ZIP ファイルにまとめます。' }),
    btn,
    msg,
  );
}

function feedbackSection() {
  const text = h('textarea', {
    rows: 4,
    placeholder: '感想や困ったことを書いてください',
    attrs: { 'aria-label': '感想・不具合' },
  });
  const msg = resultLine();
  const send = async (how) => {
    if (!text.value.trim()) return (msg.textContent = 'まず内容を書いてください。');
    // The page copies by itself where the engine lets it; else the desktop's tool does.
    if (how === 'copy' && (await copied(text.value))) return (msg.textContent = 'コピーしました。');
    const r = (await api.post('/api/feedback', { body: text.value, how })).expect((b) => b.ok);
    if (r.ok) msg.textContent = how === 'copy' ? 'コピーしました。' : 'メールを開きました。';
    else msg.textContent = r.error;
  };
  // Shown only when there is an address to send to.
  const mail = h('button', { text: 'メールで送る', hidden: true, on: { click: () => send('mail') } });
  api.get('/api/contact').then((r) => (mail.hidden = !(r.ok && typeof r.body?.email === 'string' && r.body.email)));
  return section(
    '感想・不具合',
    text,
    h('div', { class: 'row-actions' }, h('button', { text: 'コピーする', on: { click: () => send('copy') } }), mail),
    msg,
  );
}

/** Puts text on the clipboard from the page; false where the engine does not allow it. */
async function copied(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

function examSection() {
  const box = h('div', {}, h('p', { class: 'muted', text: '読み込み中…' }));
  api.get('/api/kakomon').then((reply) => {
    const r = reply.expect(Array.isArray);
    clear(box);
    if (!r.ok) return box.append(h('p', { text: r.error }));
    if (!r.body.length)
      return box.append(
        h('p', { class: 'muted', text: '過去問はまだありません（データの「過去問」フォルダに置くと表示されます）。' }),
      );
    box.append(
      h(
        'ul',
        { class: 'exam-list' },
        r.body.map((x) =>
          h(
            'li',
            {},
            h('strong', { text: textOf(x.title) || String(x.id) }),
            x.source ? h('span', { class: 'muted', text: ` ・ ${textOf(x.source)}` }) : null,
          ),
        ),
      ),
    );
  });
  return section('過去問', box);
}

/** The sync tool's conflict copies of pictures, past exams and trashed worlds, when there are any. */
function copiesSection() {
  const list = h('ul', { class: 'copy-list' });
  const part = section(
    'ほかの端末との競合コピー',
    h('p', {
      text: '二台で同時に変えられたファイルの写しを、同期ツールがデータのフォルダの元のファイルの隣に残しました。消さずに置いてあります。',
    }),
    list,
  );
  part.hidden = true;
  api.get('/api/copies').then((reply) => {
    const r = reply.expect((b) => Array.isArray(b.copies));
    if (!r.ok || !r.body.copies.length) return;
    list.append(...r.body.copies.map((path) => h('li', { text: textOf(path) })));
    part.hidden = false;
  });
  return part;
}

function aboutSection(hooks) {
  const version = h('span', { text: '…' });
  api.get('/api/contact').then((r) => {
    version.textContent = r.ok && r.body?.version ? String(r.body.version) : '不明';
  });
  return section(
    'このアプリについて',
    h('p', {}, 'Vantorel 版 ', version),
    h('button', { class: 'link-button', text: '案内をもう一度見る', on: { click: () => hooks.showIntro() } }),
  );
}

function textOf(v) {
  return v === null || v === undefined ? '' : typeof v === 'string' ? v : JSON.stringify(v);
}
