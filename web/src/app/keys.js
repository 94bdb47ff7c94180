// The page's keys: search and undo anywhere outside a text box; on the map (or with nothing
// focused), the keys that add, edit, delete, fold, link and move between topics. Nothing acts
// while an input method is composing or a dialog is open.

import { isTypingTarget } from '../dom.js';
import { composing } from '../ime.js';
import { num } from '../text.js';

/** The topic that an arrow key moves to from `id`. */
export function neighbour(doc, id, key) {
  const y = (k) => num(doc.node(k).y);
  if (key === 'ArrowLeft') return doc.parentOf(id);
  if (key === 'ArrowRight') {
    const kids = doc.kids(id).filter((k) => !doc.hidden.has(k));
    if (!kids.length) return null;
    return kids.reduce((best, k) => (Math.abs(y(k) - y(id)) < Math.abs(y(best) - y(id)) ? k : best));
  }
  const p = doc.parentOf(id);
  if (!p) return null;
  const sibs = doc
    .kids(p)
    .filter((k) => !doc.hidden.has(k))
    .sort((a, b) => y(a) - y(b));
  const i = sibs.indexOf(id);
  return sibs[i + (key === 'ArrowDown' ? 1 : -1)] || null;
}

/** Ctrl (or ⌘) with Z or Y: undo and redo. True when the key was one of them. */
function undoKey(e, hooks) {
  const key = e.key.toLowerCase();
  if (key !== 'z' && key !== 'y') return false;
  e.preventDefault();
  if (key === 'z' && !e.shiftKey) hooks.undo();
  else hooks.redo();
  return true;
}

/** The map's own keys for the selected topic `id`. True when the key was one of them. */
function topicKey(e, id, hooks) {
  const act = {
    Tab: () => hooks.addChild(),
    Enter: () => hooks.addSibling(),
    F2: () => id && hooks.editTitle(id),
    Delete: () => hooks.deleteSelection(),
    Backspace: () => hooks.deleteSelection(),
    ' ': () => id && hooks.toggleFold(id),
    l: () => hooks.startLink(),
    L: () => hooks.startLink(),
  }[e.key];
  if (!act) return false;
  e.preventDefault();
  act();
  return true;
}

/** An arrow key moves the selection to the neighbouring topic (Shift adds it). */
function arrowKey(e, view, doc) {
  e.preventDefault();
  const next = neighbour(doc, view.primary, e.key);
  if (!next) return;
  view.select(e.shiftKey ? [...view.selection, next] : [next], next);
  view.reveal(next);
}

/**
 * Acts on a key press of the page. `hooks`: doc(), view(), mapHost, focusSearch, undo, redo,
 * addChild, addSibling, editTitle(id), deleteSelection, toggleFold(id), startLink, escape.
 */
export function pageKey(e, hooks) {
  if (composing(e)) return;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && !e.altKey && e.key.toLowerCase() === 'f') {
    e.preventDefault();
    return hooks.focusSearch();
  }
  const doc = hooks.doc();
  if (document.querySelector('.shade') || isTypingTarget(e.target) || !doc) return;
  if (mod && undoKey(e, hooks)) return;
  if (mod || e.altKey) return;
  // The map's own keys act only while the map (or nothing) has the focus, so that Tab,
  // Enter and Space keep their usual meaning on buttons and lists.
  if (e.target !== document.body && !hooks.mapHost.contains(e.target)) return;
  const view = hooks.view();
  if (e.key === 'Escape') return hooks.escape();
  if (topicKey(e, view.primary, hooks)) return;
  if (view.primary && e.key.startsWith('Arrow')) return arrowKey(e, view, doc);
  if (view.viewKey(e)) e.preventDefault();
}
