// How the AI features name places in a world.

import { firstLine, asText } from '../text.js';

/** The first line of a topic's title, or （無題）. */
export function titleOf(doc, id) {
  return firstLine(asText(doc.node(id)?.title)).trim() || '（無題）';
}

/** Where a topic sits: the first lines of the titles below the root down to it; 一番上 for the root. */
export function crumbOf(doc, id) {
  if (id === 'root') return '一番上';
  return doc
    .path(id)
    .filter((p) => p !== 'root')
    .map((p) => titleOf(doc, p))
    .join(' › ');
}

/** The first `n` characters of a text, its white-space runs made single spaces. */
export function opening(text, n) {
  return [...asText(text).replace(/\s+/gu, ' ').trim()].slice(0, n).join('');
}
