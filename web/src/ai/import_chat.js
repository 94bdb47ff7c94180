// Taking in a conversation held with an AI chat service: the pasted text is cut into turns by
// /api/split, the user checks the turns and their speakers, and the kept ones become posts of
// the selected topic or of a new one, in one undo step. Closing the dialog drops the job; the
// pasted text survives going back from the preview. While AI cannot be used the text can still
// be pasted, and the dialog says so and leads to the AI settings instead of splitting.

import { h, fill } from '../dom.js';
import { modal, toast } from '../ui.js';
import { runnerOf } from './runner.js';
import { titleOf, opening } from './places.js';
import { stateLine } from './how_to_enable.js';
import { WORDS } from './words.js';

const NAMES = ['ChatGPT', 'Gemini', 'Claude'];

/** Opens the dialog; `topic` (the selected one by default) is the default destination. */
export function openImport(hooks, topic = hooks.selected()) {
  new ImportDialog(hooks, topic).input();
}

/** One turn of the preview: kept or not, and its speaker, which a click swaps. */
function turnRow(t, other, recount) {
  const chip = h('button', { title: '話した人を入れ替える' });
  const show = () => {
    chip.className = `role ${t.me ? 'me' : 'other'}`;
    chip.textContent = t.me ? '自分' : other;
  };
  show();
  chip.addEventListener('click', () => {
    t.me = !t.me;
    show();
    recount();
  });
  const check = h('input', { type: 'checkbox', checked: true, attrs: { 'aria-label': 'この発言を取り込む' } });
  check.addEventListener('change', () => ((t.keep = check.checked), recount()));
  const more = [...t.text].length > 100;
  return h(
    'li',
    { class: 'turn' },
    check,
    chip,
    h('span', { class: 'turn-text', text: opening(t.text, 100) + (more ? '…' : '') }),
  );
}

/** The turns of an answer of /api/split that hold text. */
function turnsOf(reply) {
  return (Array.isArray(reply.turns) ? reply.turns : [])
    .filter((t) => t && typeof t === 'object' && String(t.text ?? '').trim())
    .map((t) => ({ me: t.role === 'me', text: String(t.text), keep: true }));
}

/** Writes the kept turns as posts of `dest` (a new child of `parent` when null); gives its id. */
function writePosts(doc, actions, { kept, other, target, parent }) {
  const dest = target || actions.addChild(parent);
  const had = Array.isArray(doc.node(dest).posts) ? doc.node(dest).posts : [];
  // Times rise strictly, after every post the topic already has.
  const last = had.reduce((m, p) => Math.max(m, Number.isFinite(p?.at) ? p.at : 0), 0);
  const t0 = Math.max(Date.now(), last + 1);
  const posts = kept.map((t, i) => ({ text: t.text, by: t.me ? 'me' : other, at: t0 + i }));
  doc.editNode(dest, (n) => {
    n.posts = [...had, ...posts];
    if (!target) n.title = [...kept[0].text.trim().split('\n')[0]].slice(0, 30).join('');
  });
  return dest;
}

class ImportDialog {
  constructor(hooks, topic) {
    this.hooks = hooks;
    this.topic = topic;
    this.runner = runnerOf(hooks);
    this.doc = hooks.doc();
    this.job = null;
    this.busy = false;
    this.body = h('div', { class: 'import' });
    const unwatch = hooks.watch((what) => what === 'caps' && this.update());
    this.dlg = modal({
      title: WORDS.importChat.label,
      body: this.body,
      wide: true,
      onClosed: () => (unwatch(), this.job?.cancel()),
    });
    this.build();
  }

  build() {
    this.pasted = h('textarea', {
      class: 'import-text',
      rows: 12,
      placeholder:
        'AI とのやりとりを、画面からそのままコピーして貼り付けてください。見出しやボタンの文字が混ざっていてもかまいません。',
      attrs: { 'aria-label': '貼り付ける会話' },
    });
    this.list = h(
      'datalist',
      { id: 'import-names' },
      NAMES.map((n) => h('option', { value: n })),
    );
    this.name = h('input', {
      type: 'text',
      value: 'AI',
      maxLength: 40,
      attrs: { 'aria-label': '相手の名前', list: 'import-names' },
    });
    this.message = h('p', { class: 'memo-message', attrs: { role: 'alert' }, hidden: true });
    this.status = h('p', { class: 'hint import-status' });
    this.cards = h('div', { class: 'import-cards' });
    this.splitButton = h('button', { class: 'primary', text: WORDS.split.label, title: WORDS.split.help });
    this.splitButton.addEventListener('click', () => this.split());
  }

  update() {
    const caps = this.hooks.caps();
    this.splitButton.disabled = this.busy || !caps.ai;
    this.status.hidden = caps.ai;
    fill(this.status, caps.ai ? null : stateLine(caps, () => this.hooks.openSettings()));
  }

  /** The first step: the pasted text and the other speaker's name. */
  input() {
    const { pasted, name, list } = this;
    const row = h(
      'div',
      { class: 'import-row' },
      h('label', {}, '相手の名前 ', name),
      list,
      h('span', { class: 'grow' }),
      this.splitButton,
    );
    fill(this.body, pasted, row, this.message, this.status, this.cards);
    this.update();
    pasted.focus();
  }

  say(msg) {
    this.message.textContent = msg || '';
    this.message.hidden = !msg;
  }

  lock(on) {
    this.busy = on;
    this.pasted.readOnly = on;
    this.update();
  }

  /** Asks /api/split to cut the pasted text into turns. */
  split() {
    const { pasted } = this;
    if (!pasted.value.trim()) return this.say('会話を貼り付けてください。');
    this.say('');
    const other = this.name.value.trim() || 'AI';
    this.job = this.runner.run({
      key: 'split',
      name: WORDS.split.label,
      failed: WORDS.split.failed,
      path: '/api/split',
      body: { text: pasted.value, other },
      place: (card) => this.cards.replaceChildren(card),
      started: () => this.lock(true),
      ended: () => this.lock(false),
      input: (msg) => (this.say(msg), pasted.focus()),
      retry: () => this.splitButton.click(),
      answer: (reply, j) => {
        j.close();
        this.lock(false);
        const turns = turnsOf(reply);
        if (!turns.length) return this.say('発言として取り出せる部分がありませんでした。');
        this.preview(turns, other);
      },
    });
  }

  /** Where the turns go: the topic the dialog was opened on, or a new one. */
  destination() {
    const { doc, topic } = this;
    const here = topic && doc.node(topic);
    const toTopic = h('input', { type: 'radio', name: 'import-dest', checked: !!here, disabled: !here });
    const toNew = h('input', { type: 'radio', name: 'import-dest', checked: !here });
    const parent = here ? topic : 'root';
    const field = h(
      'fieldset',
      { class: 'import-dest' },
      h('legend', { text: '取り込む先' }),
      here ? h('label', {}, toTopic, ` 選択中「${titleOf(doc, topic)}」に追加`) : null,
      h(
        'label',
        {},
        toNew,
        parent === 'root' ? ' 新しいトピックを一番上に作る' : ` 新しいトピックを「${titleOf(doc, parent)}」の下に作る`,
      ),
    );
    return { field, parent, target: () => (toTopic.checked ? topic : null) };
  }

  /** The second step: the turns with their speakers, and where they go. */
  preview(turns, other) {
    const counts = h('p', { class: 'ai-lead' });
    const dest = this.destination();
    const take = h('button', {
      class: 'primary',
      text: '取り込む',
      on: {
        click: () =>
          this.apply({ kept: turns.filter((t) => t.keep), other, target: dest.target(), parent: dest.parent }),
      },
    });
    const recount = () => {
      const kept = turns.filter((t) => t.keep);
      counts.textContent = `自分 ${kept.filter((t) => t.me).length}・${other} ${kept.filter((t) => !t.me).length}`;
      take.disabled = !kept.length;
    };
    const back = h('button', { text: '戻る', on: { click: () => this.input() } });
    fill(
      this.body,
      counts,
      h(
        'ol',
        { class: 'turns' },
        turns.map((t) => turnRow(t, other, recount)),
      ),
      dest.field,
      h('div', { class: 'row-actions' }, back, h('span', { class: 'grow' }), take),
    );
    recount();
    take.focus();
  }

  /** Writes the kept turns, in one undo step, where they were chosen to go. */
  apply(choice) {
    const { doc, hooks } = this;
    if (hooks.doc() !== doc) {
      this.dlg.close();
      return toast('別の世界を開いたので、取り込みませんでした。', { kind: 'warn' });
    }
    if (choice.target && !doc.node(choice.target)) {
      toast('選んでいたトピックが消えたので、新しいトピックに取り込みます。', { kind: 'warn', ms: 6000 });
      choice.target = null;
    }
    if (!choice.target && !doc.node(choice.parent)) choice.parent = 'root';
    const since = doc.lastStep;
    const id = doc.batch('会話を取り込む', () => writePosts(doc, hooks.actions(), choice));
    this.dlg.close();
    hooks.applied(`${choice.kept.length} 件の発言を取り込みました`, since);
    hooks.jump(id);
  }
}
