// The panel's AI area for one topic: the actions that fit it (enabled while AI can be used),
// a line on why they cannot be used, and the cards of the topic's AI jobs.

import { h, clear, ago } from '../dom.js';
import { icon } from '../icons.js';
import { topicActions } from '../ai_slots.js';
import { aiText } from '../settings.js';
import { runnerOf } from './runner.js';
import { recordOf } from './study.js';

const GROUPS = [
  ['organise', '整理'],
  ['study', '学習'],
  ['pyramid', 'ピラミッド'],
];

/** Draws the area into `host` (the panel keeps it); `id` null hides it. */
export function renderTopicArea(host, id, hooks) {
  const runner = runnerOf(hooks);
  host.topic = id;
  runner.cardsChanged = () => renderTopicArea(host, host.topic, hooks);
  const caps = hooks.caps();
  if (!host.parts) {
    host.parts = {
      row: h('div', { class: 'ai-actions' }),
      hint: h('p', { class: 'hint ai-hint' }),
      cards: h('div', { class: 'ai-cards' }),
    };
    host.append(host.parts.row, host.parts.hint, host.parts.cards);
  }
  const { row, hint, cards } = host.parts;
  const off = caps.known && !caps.ai && !caps.byok;
  const list = id && !off ? topicActions().filter((a) => !a.when || a.when(hooks, id)) : [];
  // Redrawn only when something shown changes: the area follows every edit of the world.
  const studied = id && !off ? studyLine(hooks.doc().node(id)) : '';
  const sig = JSON.stringify([id, caps.known, caps.ai, caps.byok, list.map((a) => a.label), studied]);
  if (host.dataset.sig !== sig) {
    host.dataset.sig = sig;
    clear(row);
    for (const [group, name] of GROUPS) {
      const mine = list.filter((a) => (a.group || 'organise') === group);
      if (!mine.length) continue;
      row.append(
        h(
          'div',
          { class: 'ai-group', attrs: { role: 'group', 'aria-label': name } },
          h('span', { class: 'ai-group-name', text: name }),
          mine.map((a) =>
            h(
              'button',
              { disabled: !caps.ai, on: { click: () => a.run(hooks, id) } },
              icon('sparkle', { size: 14 }),
              ` ${a.label}`,
            ),
          ),
          group === 'study' && studied ? h('span', { class: 'hint study-line', text: studied }) : null,
        ),
      );
    }
    clear(hint);
    hint.hidden = !list.length || caps.ai || !caps.known;
    if (!hint.hidden)
      hint.append(
        aiText(caps),
        ' ',
        h('button', { class: 'link-button', text: 'AI の設定を開く', on: { click: () => hooks.openSettings() } }),
      );
  }
  const want = id ? runner.cardsOf(id) : [];
  if (want.length !== cards.children.length || want.some((c, i) => cards.children[i] !== c))
    cards.replaceChildren(...want);
  host.hidden = !list.length && !want.length;
}

/** The latest quiz score of a topic and when it was studied, or "". */
function studyLine(node) {
  const { answers, last } = recordOf(node);
  if (!last || !answers.length) return '';
  return `前回 ${last.right} / ${last.total} 問正解・${ago(answers[answers.length - 1].at)}`;
}
