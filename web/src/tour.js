// The world's welcome (`intro`: {title, body}) on its first opening, and its short guided
// tour (`tour`: [{title, text}]). Both are dismissible and remembered per world.

import { h, clear } from './dom.js';
import { modal } from './ui.js';
import { asText } from './text.js';

const seenKey = (world) => `vantorel.seen.${world}`;

export function introOf(doc) {
  const i = doc.data.intro;
  return i && typeof i === 'object' && (i.title || i.body) ? { title: asText(i.title), body: asText(i.body) } : null;
}

export function tourOf(doc) {
  const t = doc.data.tour;
  return Array.isArray(t)
    ? t.filter((s) => s && typeof s === 'object').map((s) => ({ title: asText(s.title), text: asText(s.text) }))
    : [];
}

/** Counts the welcome of world `world` as seen (a world made from one whose welcome was read). */
export function markSeen(world) {
  try {
    localStorage.setItem(seenKey(world), '1');
  } catch {}
}

/** Shows the welcome once per world (or again when `force`). */
export function maybeIntro(world, doc, force = false) {
  let seen = false;
  try {
    seen = localStorage.getItem(seenKey(world)) === '1';
  } catch {}
  const intro = introOf(doc);
  const tour = tourOf(doc);
  if ((seen && !force) || (!intro && !tour.length)) return;
  const remember = () => markSeen(world);
  if (!intro) return startTour(tour, remember);
  modal({
    title: intro.title || 'ようこそ',
    className: 'intro',
    body: h('div', {}, ...intro.body.split('\n').map((line) => h('p', { text: line }))),
    onClose: remember,
    buttons: [
      { label: 'はじめる', kind: tour.length ? '' : 'primary', run: remember },
      tour.length ? { label: '使い方を見る', kind: 'primary', run: () => startTour(tour, remember) } : null,
    ].filter(Boolean),
  });
}

/** The guided tour: one card at a time at the bottom of the map. */
export function startTour(steps, done) {
  if (!steps.length) return;
  let i = 0;
  const card = h('div', { class: 'tour', attrs: { role: 'dialog', 'aria-label': '使い方' } });
  const close = () => {
    card.remove();
    done?.();
  };
  const render = () => {
    clear(card).append(
      h('div', { class: 'tour-count', text: `${i + 1} / ${steps.length}` }),
      h('h3', { text: steps[i].title }),
      h('p', { text: steps[i].text }),
      h(
        'div',
        { class: 'row-actions' },
        h('button', { class: 'link-button', text: '閉じる', on: { click: close } }),
        h('span', { class: 'grow' }),
        i > 0 ? h('button', { text: '戻る', on: { click: () => (i--, render()) } }) : null,
        h('button', {
          class: 'primary',
          text: i < steps.length - 1 ? '次へ' : 'おわり',
          on: { click: () => (i < steps.length - 1 ? (i++, render()) : close()) },
        }),
      ),
    );
  };
  render();
  document.body.append(card);
}
