// The window's frame: the side list's place, the top bar with the world's name, the save state
// and the tools, the map's place with its link bar and the memo box's slot, the topic panel's
// place. Built once; the buttons act through `act`.

import { h } from '../dom.js';
import { icon } from '../icons.js';

function tool(name, title, run) {
  return h('button', { class: 'icon-button', title, attrs: { 'aria-label': title }, on: { click: run } }, icon(name));
}

function saveState() {
  const text = h('span', { class: 'state-text' });
  const button = h('button', { class: 'link-button', hidden: true });
  const box = h(
    'div',
    { class: 'save-state', dataset: { state: 'saved' }, attrs: { role: 'status', 'aria-live': 'polite' } },
    h('span', { class: 'dot' }),
    text,
    button,
  );
  return { box, text, button };
}

function tools(act, undoButton, redoButton) {
  return h(
    'div',
    { class: 'tools' },
    undoButton,
    redoButton,
    h('span', { class: 'sep' }),
    tool('child', '子トピックを追加（Tab）', act.addChild),
    tool('sibling', '隣にトピックを追加（Enter）', act.addSibling),
    tool('link', 'つながりを引く（L）', act.startLink),
    tool('fold', '畳む・広げる（Space）', act.fold),
    tool('tidy', '選んだトピックの下を整える', act.tidy),
    h('span', { class: 'sep' }),
    tool('zoomOut', '縮小（-）', () => act.zoom(1 / 1.25)),
    tool('zoomIn', '拡大（+）', () => act.zoom(1.25)),
    tool('fit', '全体を表示（0）', act.fit),
  );
}

const sideToggle = () =>
  h(
    'button',
    {
      class: 'icon-button side-toggle',
      title: '世界の一覧',
      attrs: { 'aria-label': '世界の一覧' },
      on: { click: () => document.body.classList.toggle('side-open') },
    },
    icon('menu'),
  );

/**
 * Builds the window into the page's body. `act`: rename, undo, redo, addChild, addSibling,
 * startLink, fold, tidy, zoom(factor), fit. Returns its parts.
 */
export function buildWindow(act) {
  const side = h('aside', { class: 'side', attrs: { 'aria-label': '世界' } });
  const mapHost = h('div', {
    class: 'map',
    tabIndex: 0,
    attrs: { 'aria-label': '地図（矢印で移動、Tab で子トピック、Enter で隣のトピック）' },
  });
  const panelHost = h('aside', { class: 'panel', attrs: { 'aria-label': 'トピック' } });
  const nameButton = h('button', { class: 'world-title', title: '名前を変える', on: { click: act.rename } });
  const state = saveState();
  const undoButton = tool('undo', '元に戻す（Ctrl+Z）', act.undo);
  const redoButton = tool('redo', 'やり直す（Ctrl+Shift+Z）', act.redo);
  const searchHost = h('div', { class: 'search-host' });
  const topbar = h(
    'header',
    { class: 'topbar' },
    sideToggle(),
    nameButton,
    state.box,
    h('span', { class: 'grow' }),
    searchHost,
    tools(act, undoButton, redoButton),
  );
  const linkBar = h('div', { class: 'link-bar', hidden: true });
  const memoSlot = h('div', { class: 'memo-slot', hidden: true });
  const stage = h('main', { class: 'stage' }, topbar, mapHost, memoSlot);
  document.body.append(h('div', { class: 'app' }, side, stage, panelHost));
  mapHost.append(linkBar);
  return {
    side,
    mapHost,
    panelHost,
    nameButton,
    saveState: state,
    undoButton,
    redoButton,
    searchHost,
    linkBar,
    memoSlot,
  };
}
