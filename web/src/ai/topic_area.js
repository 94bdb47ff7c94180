// The panel's AI area for one topic: the actions that fit it (enabled while AI can be used),
// each with its one-line description as a tooltip and in the help that opens below them, a
// line on why they cannot be used, and the cards of the topic's AI jobs, newest first.

import { h, clear, fill, ago } from '../dom.js';
import { icon } from '../icons.js';
import { topicActions } from '../ai_slots.js';
import { stateLine } from './how_to_enable.js';
import { runnerOf } from './runner.js';
import { recordOf, scheduleOf } from '../review/record.js';
import { dayLabel } from '../review/due.js';
import { now } from '../review/clock.js';

const GROUPS = [
  ['organise', '整理'],
  ['study', '学習'],
  ['pyramid', 'ピラミッド'],
];

/** The parts of the area, built once into `host`. */
function partsOf(host) {
  if (host.parts) return host.parts;
  const help = h('dl', { class: 'ai-help', id: 'ai-help', hidden: true });
  const helpButton = h('button', {
    class: 'link-button ai-help-toggle',
    text: 'ボタンの説明',
    attrs: { 'aria-expanded': 'false', 'aria-controls': 'ai-help' },
    on: {
      click: (e) => {
        help.hidden = !help.hidden;
        e.currentTarget.setAttribute('aria-expanded', String(!help.hidden));
      },
    },
  });
  host.parts = {
    row: h('div', { class: 'ai-actions' }),
    help,
    helpButton,
    hint: h('p', { class: 'hint ai-hint' }),
    cards: h('div', { class: 'ai-cards' }),
  };
  host.append(host.parts.row, help, host.parts.hint, host.parts.cards);
  return host.parts;
}

const inGroup = (list, group) => list.filter((a) => (a.group || 'organise') === group);

/** The buttons of one group of actions (with the study line in the study group). */
function groupRow(group, name, mine, { caps, hooks, id, studied }) {
  return h(
    'div',
    { class: 'ai-group', attrs: { role: 'group', 'aria-label': name } },
    h('span', { class: 'ai-group-name', text: name }),
    mine.map((a) =>
      h(
        'button',
        { disabled: !caps.ai, title: a.help, on: { click: () => a.run(hooks, id) } },
        icon('sparkle', { size: 14 }),
        ` ${a.label}`,
      ),
    ),
    group === 'study' && studied ? h('span', { class: 'hint study-line', text: studied }) : null,
  );
}

/** Draws the actions that fit, their descriptions and why they are off. */
function drawActions(parts, list, shown) {
  const { row, help, helpButton, hint } = parts;
  const { caps, hooks } = shown;
  clear(row);
  for (const [group, name] of GROUPS) {
    const mine = inGroup(list, group);
    if (mine.length) row.append(groupRow(group, name, mine, shown));
  }
  if (list.length) row.append(helpButton);
  fill(
    help,
    GROUPS.flatMap(([group]) => inGroup(list, group)).map((a) => [
      h('dt', { text: a.label }),
      h('dd', { text: a.help }),
    ]),
  );
  hint.hidden = !list.length || caps.ai || !caps.known;
  fill(hint, hint.hidden ? null : stateLine(caps, () => hooks.openSettings()));
}

/** Draws the area into `host` (the panel keeps it); `id` null hides it. */
export function renderTopicArea(host, id, hooks) {
  const runner = runnerOf(hooks);
  host.topic = id;
  runner.cardsChanged = () => renderTopicArea(host, host.topic, hooks);
  const caps = hooks.caps();
  const parts = partsOf(host);
  const off = caps.known && !caps.ai && !caps.byok;
  const list = id && !off ? topicActions().filter((a) => !a.when || a.when(hooks, id)) : [];
  // Redrawn only when something shown changes: the area follows every edit of the world.
  const studied = id && !off ? studyLine(hooks.doc().node(id)) : '';
  const sig = JSON.stringify([id, caps.known, caps.ai, caps.byok, list.map((a) => a.label), studied]);
  if (host.dataset.sig !== sig) {
    host.dataset.sig = sig;
    drawActions(parts, list, { caps, hooks, id, studied });
  }
  const { cards } = parts;
  const want = id ? runner.cardsOf(id) : [];
  if (want.length !== cards.children.length || want.some((c, i) => cards.children[i] !== c))
    cards.replaceChildren(...want);
  host.hidden = !list.length && !want.length;
}

/** The latest quiz score of a topic, when it was studied and when it is due, or "". */
function studyLine(node) {
  const { answers, last } = recordOf(node);
  if (!last || !answers.length) return '';
  const due = scheduleOf(node)?.due;
  const next = due ? `・次の復習 ${dayLabel(due, now())}` : '';
  return `前回 ${last.right} / ${last.total} 問正解・${ago(answers[answers.length - 1].at, now())}${next}`;
}
