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
  const runner = runnerOf(hooks);
  const doc = hooks.doc();
  const body = h('div', { class: 'import' });
  const unwatch = hooks.watch((what) => what === 'caps' && update());
  const dlg = modal({
    title: WORDS.importChat.label,
    body,
    wide: true,
    onClosed: () => (unwatch(), job?.cancel()),
  });
  let job = null;
  let busy = false;

  const pasted = h('textarea', {
    class: 'import-text',
    rows: 12,
    placeholder:
      'AI とのやりとりを、画面からそのままコピーして貼り付けてください。見出しやボタンの文字が混ざっていてもかまいません。',
    attrs: { 'aria-label': '貼り付ける会話' },
  });
  const list = h(
    'datalist',
    { id: 'import-names' },
    NAMES.map((n) => h('option', { value: n })),
  );
  const name = h('input', {
    type: 'text',
    value: 'AI',
    maxLength: 40,
    attrs: { 'aria-label': '相手の名前', list: 'import-names' },
  });
  const message = h('p', { class: 'memo-message', attrs: { role: 'alert' }, hidden: true });
  const status = h('p', { class: 'hint import-status' });
  const cards = h('div', { class: 'import-cards' });
  const split = h('button', { class: 'primary', text: WORDS.split.label, title: WORDS.split.help });
  const update = () => {
    const caps = hooks.caps();
    split.disabled = busy || !caps.ai;
    status.hidden = caps.ai;
    fill(status, caps.ai ? null : stateLine(caps, () => hooks.openSettings()));
  };

  const input = () => {
    fill(
      body,
      pasted,
      h('div', { class: 'import-row' }, h('label', {}, '相手の名前 ', name), list, h('span', { class: 'grow' }), split),
      message,
      status,
      cards,
    );
    update();
    pasted.focus();
  };
  const say = (msg) => {
    message.textContent = msg || '';
    message.hidden = !msg;
  };
  split.addEventListener('click', () => {
    if (!pasted.value.trim()) return say('会話を貼り付けてください。');
    say('');
    const other = name.value.trim() || 'AI';
    const lock = (on) => ((busy = on), (pasted.readOnly = on), update());
    job = runner.run({
      key: 'split',
      name: WORDS.split.label,
      failed: WORDS.split.failed,
      path: '/api/split',
      body: { text: pasted.value, other },
      place: (card) => cards.replaceChildren(card),
      started: () => lock(true),
      ended: () => lock(false),
      input: (msg) => (say(msg), pasted.focus()),
      retry: () => split.click(),
      answer: (reply, j) => {
        j.close();
        lock(false);
        const turns = (Array.isArray(reply.turns) ? reply.turns : []).filter(
          (t) => t && typeof t === 'object' && String(t.text ?? '').trim(),
        );
        if (!turns.length) return say('発言として取り出せる部分がありませんでした。');
        preview(
          turns.map((t) => ({ me: t.role === 'me', text: String(t.text), keep: true })),
          other,
        );
      },
    });
  });

  /** The turns with their speakers, and where they go. */
  const preview = (turns, other) => {
    const counts = h('p', { class: 'ai-lead' });
    const recount = () => {
      const kept = turns.filter((t) => t.keep);
      counts.textContent = `自分 ${kept.filter((t) => t.me).length}・${other} ${kept.filter((t) => !t.me).length}`;
      take.disabled = !kept.length;
    };
    const rows = turns.map((t) => {
      const chip = h('button', {
        class: `role ${t.me ? 'me' : 'other'}`,
        title: '話した人を入れ替える',
        text: t.me ? '自分' : other,
      });
      chip.addEventListener('click', () => {
        t.me = !t.me;
        chip.className = `role ${t.me ? 'me' : 'other'}`;
        chip.textContent = t.me ? '自分' : other;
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
    });
    const here = topic && doc.node(topic);
    const toTopic = h('input', { type: 'radio', name: 'import-dest', checked: !!here, disabled: !here });
    const toNew = h('input', { type: 'radio', name: 'import-dest', checked: !here });
    const parent = here ? topic : 'root';
    const take = h('button', {
      class: 'primary',
      text: '取り込む',
      on: {
        click: () =>
          apply(
            turns.filter((t) => t.keep),
            other,
            toTopic.checked ? topic : null,
            parent,
          ),
      },
    });
    const back = h('button', { text: '戻る', on: { click: input } });
    fill(
      body,
      counts,
      h('ol', { class: 'turns' }, rows),
      h(
        'fieldset',
        { class: 'import-dest' },
        h('legend', { text: '取り込む先' }),
        here ? h('label', {}, toTopic, ` 選択中「${titleOf(doc, topic)}」に追加`) : null,
        h(
          'label',
          {},
          toNew,
          parent === 'root'
            ? ' 新しいトピックを一番上に作る'
            : ` 新しいトピックを「${titleOf(doc, parent)}」の下に作る`,
        ),
      ),
      h('div', { class: 'row-actions' }, back, h('span', { class: 'grow' }), take),
    );
    recount();
    take.focus();
  };

  const apply = (kept, other, target, parent) => {
    if (hooks.doc() !== doc) {
      dlg.close();
      return toast('別の世界を開いたので、取り込みませんでした。', { kind: 'warn' });
    }
    if (target && !doc.node(target)) {
      toast('選んでいたトピックが消えたので、新しいトピックに取り込みます。', { kind: 'warn', ms: 6000 });
      target = null;
    }
    if (!target && !doc.node(parent)) parent = 'root';
    const since = doc.lastStep;
    const id = doc.batch('会話を取り込む', () => {
      const dest = target || hooks.actions().addChild(parent);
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
    });
    dlg.close();
    hooks.applied(`${kept.length} 件の発言を取り込みました`, since);
    hooks.jump(id);
  };

  input();
}
