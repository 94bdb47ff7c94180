// Three-way merges of a world's values: what this page changed and what another window or
// device saved meanwhile, both against the version they started from. Changes of both sides
// are kept and no text is lost.

import { asText } from './text.js';

/** Merges three versions of a topic: changes of both sides are kept, texts are never lost. */
export function mergeNodes(base, mine, theirs) {
  if (!theirs) return mine;
  if (!mine) return theirs;
  const b = base || {};
  const out = { ...theirs };
  for (const f of new Set([...Object.keys(mine), ...Object.keys(b)])) {
    if (f === 'posts' || f === 'title') continue;
    if (same(mine[f], b[f])) continue;
    if (same(theirs[f], b[f]) || !(f in theirs)) {
      if (mine[f] === undefined) delete out[f];
      else out[f] = mine[f];
    }
  }
  out.title = mergeTexts(asText(b.title), asText(mine.title), asText(theirs.title));
  const posts = mergePosts(b.posts, mine.posts, theirs.posts);
  if (posts.length) out.posts = posts;
  else delete out.posts;
  out.updated = Math.max(Number(mine.updated) || 0, Number(theirs.updated) || 0);
  return out;
}

function mergeTexts(base, mine, theirs) {
  if (mine === theirs || mine === base) return theirs;
  if (theirs === base) return mine;
  if (theirs.includes(mine)) return theirs;
  if (mine.includes(theirs)) return mine;
  return `${mine}\n${theirs}`;
}

const objects = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

/**
 * A three-way merge of two lists of items compared whole: their items, less those that mine
 * took out of the base, plus those that mine added. An item that both sides changed is kept
 * in both forms, so no text is lost.
 */
function mergeLists(base, mine, theirs) {
  const text = (x) => JSON.stringify(x);
  const inBase = new Set(base.map(text)),
    inMine = new Set(mine.map(text)),
    inTheirs = new Set(theirs.map(text));
  return [
    ...theirs.filter((x) => !inBase.has(text(x)) || inMine.has(text(x))),
    ...mine.filter((x) => !inBase.has(text(x)) && !inTheirs.has(text(x))),
  ];
}

/** The posts of both sides (see mergeLists), in time order. */
function mergePosts(base, mine, theirs) {
  const out = mergeLists(objects(base), objects(mine), objects(theirs));
  return out
    .map((p, i) => [p, i])
    .sort((a, b) => (Number(a[0].at) || 0) - (Number(b[0].at) || 0) || a[1] - b[1])
    .map(([p]) => p);
}

/** Merges two versions of a top-level value: links three ways as posts are, texts joined. */
export function mergeMeta(key, base, mine, theirs) {
  if (mine === undefined) return theirs;
  if (theirs === undefined) return mine;
  if (key === 'links' && Array.isArray(mine) && Array.isArray(theirs))
    return mergeLists(objects(base), objects(mine), objects(theirs));
  if (typeof mine === 'string' && typeof theirs === 'string') return mergeTexts(asText(base), mine, theirs);
  return mine;
}

function same(a, b) {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
