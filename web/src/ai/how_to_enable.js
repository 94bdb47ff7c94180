// What AI can do here and how to turn it on, told from what the back end reports (/api/caps:
// ai, aiSource, demo, byok). The desktop window's own server calls the model only with an API
// key; the stand-alone server also uses the `claude` command it found when it started; a build
// without AI offers neither. The whole explanation is shown in one place, the AI settings;
// everywhere else the page gives the state in one line and a button to that place.

import * as api from '../api.js';
import { h } from '../dom.js';

/** Where the explanation is, as the page's texts name it. */
export const AI_SETTINGS = '「設定とツール」→「AI の設定」';
/** Where a key is made; shown as text to copy, never opened from the page. */
export const CONSOLE_URL = 'https://console.anthropic.com/';

/** The capabilities the back end reports; `known` false when it cannot tell yet. */
export async function loadCaps() {
  const r = (await api.get('/api/caps')).expect(api.isRecord);
  if (r.ok) return { known: true, ...r.body };
  return { known: false, ai: false, aiSource: null, demo: false, byok: false };
}

/** The state in one line. */
export function aiText(caps) {
  if (!caps.known) return 'AI の状態はまだわかりません。';
  if (caps.ai && caps.aiSource === 'key') return 'AI を使えます（API キー）。';
  if (caps.ai) return 'AI を使えます（claude コマンド）。';
  if (!caps.byok) return 'この版では AI の機能は使えません。';
  return 'AI はまだ使えません。';
}

/** The state in one line with a button to the AI settings (`open`), once the state is known. */
export function stateLine(caps, open) {
  return [
    aiText(caps),
    caps.known ? h('button', { class: 'link-button', text: 'AI の設定を開く', on: { click: open } }) : null,
  ];
}

/** The explanation for the AI settings: how AI is turned on here, and where a key comes from. */
export function howToEnable(caps) {
  if (!caps.known || !caps.byok) return [];
  return [...ways(caps), ...keySource()];
}

function ways(caps) {
  if (caps.ai && caps.aiSource === 'key')
    return [h('p', { text: '入れてある API キーで AI を呼び出しています。替えるときは新しいキーを入れてください。' })];
  if (caps.ai)
    return [
      h('p', {
        text: 'このコンピューターの claude コマンドで AI を呼び出しています。API キーを入れると、キーが使われます。',
      }),
    ];
  if (caps.demo) return [h('p', { text: '下に API キーを入れると、AI の機能が使えるようになります。' })];
  return [
    h('p', { text: '次のどちらかで、AI の機能が使えるようになります。' }),
    h(
      'ul',
      {},
      h('li', { text: '下に API キーを入れる' }),
      h('li', { text: 'このコンピューターに claude コマンドを入れて、Vantorel を起動し直す' }),
    ),
  ];
}

function keySource() {
  return [
    h('p', {
      text: 'API キーは、Anthropic のコンソール（ウェブサイト）で作れます。ブラウザーで次のアドレスを開いてください。',
    }),
    h('p', {}, h('code', { class: 'console-url', text: CONSOLE_URL })),
  ];
}

/** Brings every shown state line and explanation up to date. */
export function showAiState(caps) {
  for (const el of document.querySelectorAll('.ai-status')) el.textContent = aiText(caps);
  for (const el of document.querySelectorAll('.ai-how')) el.replaceChildren(...howToEnable(caps));
}
