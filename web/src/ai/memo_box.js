// The "place a memo" box under the map: the user writes a memo without choosing its place, the
// AI proposes where its parts go (/api/route), and the user places what they keep in one undo
// step. The memo stays in the box until it is placed: while the AI thinks it is read-only,
// and what is not placed (unchecked, cancelled, failed) is still there afterwards. The box's
// text is kept in the browser's storage, so that closing the page loses none of it.

import { h, fill, autoGrow } from '../dom.js';
import { composing } from '../ime.js';
import { aiText, stateLine } from './how_to_enable.js';
import { runnerOf } from './runner.js';
import { crumbOf, titleOf } from './places.js';
import { showPlan } from './memo_plan.js';
import { openImport } from './import_chat.js';
import { WORDS } from './words.js';

const DRAFT = 'vantorel.memo';

function isItem(v) {
  return v && typeof v === 'object' && !Array.isArray(v);
}

/** Builds the memo box into `host`; `hooks`: the AI features' hooks (ai_bridge.js). */
export function buildMemoBox(host, hooks) {
  new MemoBox(host, hooks);
}

class MemoBox {
  constructor(host, hooks) {
    this.host = host;
    this.hooks = hooks;
    this.runner = runnerOf(hooks);
    this.locked = false;
    this.build();
    this.listen();
    this.restore();
  }

  build() {
    this.cards = h('div', { class: 'memo-cards' });
    this.text = h('textarea', {
      class: 'memo-text',
      rows: 1,
      placeholder: 'どこに置くか迷うメモを書く — AI が置き場所を考えます',
      attrs: { 'aria-label': '振り分けるメモ' },
    });
    this.fit = autoGrow(this.text, 180);
    this.hint = h('input', {
      type: 'text',
      class: 'memo-hint',
      placeholder: '置き場所の希望（なくてもよい）',
      attrs: { 'aria-label': '置き場所の希望' },
    });
    this.chip = h('button', { class: 'chip', hidden: true, title: '選んでいるトピックを置き場所の希望にする' });
    this.submit = h('button', {
      class: 'primary',
      text: WORDS.route.label,
      title: `${WORDS.route.help}（Ctrl+Enter）`,
    });
    this.status = h('p', { class: 'hint memo-status' });
    this.message = h('p', { class: 'memo-message', attrs: { role: 'alert' }, hidden: true });
    const importChat = h('button', {
      class: 'link-button',
      text: WORDS.importChat.label,
      title: WORDS.importChat.help,
      on: { click: () => openImport(this.hooks) },
    });
    const row = h(
      'div',
      { class: 'memo-row' },
      this.hint,
      this.chip,
      h('span', { class: 'grow' }),
      importChat,
      this.submit,
    );
    this.host.append(this.cards, h('div', { class: 'memo-box' }, this.text, row, this.message, this.status));
  }

  listen() {
    const { text, hint, hooks } = this;
    hooks.watch(() => this.update());
    text.addEventListener('input', () => {
      this.say('');
      this.keep();
      this.update();
    });
    text.addEventListener('keydown', (e) => {
      if (composing(e) || e.key !== 'Enter' || !(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      this.send();
    });
    hint.addEventListener('keydown', (e) => {
      if (composing(e) || e.key !== 'Enter') return;
      e.preventDefault();
      this.send();
    });
    this.chip.addEventListener('click', () => {
      const id = hooks.selected();
      if (id && hooks.doc().node(id) && !this.locked) hint.value = crumbOf(hooks.doc(), id);
    });
    this.submit.addEventListener('click', () => this.send());
  }

  /** The text of the last visit, from the browser's storage. */
  restore() {
    try {
      this.text.value = localStorage.getItem(DRAFT) || '';
    } catch {}
    this.fit();
    this.update();
  }

  keep() {
    try {
      if (this.text.value) localStorage.setItem(DRAFT, this.text.value);
      else localStorage.removeItem(DRAFT);
    } catch {
      // Storage full or unavailable: the text is still in the box.
    }
  }

  setText(value) {
    this.text.value = value;
    this.fit();
    this.keep();
    this.update();
  }

  say(msg) {
    this.message.textContent = msg || '';
    this.message.hidden = !msg;
  }

  lock(on) {
    this.locked = on;
    this.text.readOnly = on;
    this.hint.readOnly = on;
    this.host.classList.toggle('busy', on);
    this.update();
  }

  update() {
    const { hooks, status, chip } = this;
    const caps = hooks.caps();
    this.host.hidden = caps.known && !caps.ai && !caps.byok;
    this.submit.disabled = this.locked || !caps.ai || !this.text.value.trim();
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
  }

  send() {
    if (this.submit.disabled) return;
    const memo = this.text.value;
    const t0 = Date.now();
    this.say('');
    this.runner.run({
      key: 'route',
      name: 'メモの振り分け',
      failed: WORDS.route.failed,
      path: '/api/route',
      body: { text: memo, hint: this.hint.value },
      place: (card) => this.cards.replaceChildren(card),
      started: () => this.lock(true),
      ended: () => this.lock(false),
      input: (msg) => {
        this.say(msg);
        this.text.focus();
      },
      // もう一度 sends what the box holds now (it can be edited while the error shows).
      retry: () => this.send(),
      answer: (body, job) => {
        const items = Array.isArray(body.items) ? body.items.filter(isItem) : [];
        showPlan(job, { memo, t0, items }, this.planHooks());
      },
    });
  }

  /** What the plan needs of the box (see showPlan). */
  planHooks() {
    return {
      hooks: this.hooks,
      text: () => this.text.value,
      setText: (value) => this.setText(value),
      unlock: () => this.lock(false),
    };
  }
}
