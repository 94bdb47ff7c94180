// Carrying out a memo's placement plan (the answer of /api/route) on the world as it is now:
// the world may have changed while the AI was thinking.

import { opening } from './places.js';

/**
 * The place each item of the plan gets now: {mode: "append", target} while the target is
 * there; otherwise {mode: "new", parent, near, gone}, with the root for a parent that is gone
 * and `gone` true when an append's target was deleted (a new topic under the root instead).
 */
export function placeNow(doc, item) {
  if (item.mode === 'append') {
    if (item.target !== 'root' && doc.node(item.target)) return { mode: 'append', target: item.target };
    return { mode: 'new', parent: 'root', near: null, gone: true };
  }
  const parent = doc.node(item.parent) ? item.parent : 'root';
  const near = item.near && doc.node(item.near) && doc.parentOf(item.near) === parent ? item.near : null;
  return { mode: 'new', parent, near, gone: parent !== item.parent };
}

/**
 * Writes the kept items as one undo step: each item's text becomes a post written by the
 * user at `t0` + its place in the list, appended to its target or put into a new topic after
 * the last child of its parent (with a derivation arrow from `near`). Returns the first topic
 * written.
 */
export function placeMemo(doc, actions, items, t0) {
  return doc.batch('メモを振り分け', () => {
    let first = null;
    items.forEach((item, i) => {
      const post = { text: item.text, by: 'me', at: t0 + i };
      if (item.note) post.note = item.note;
      const place = placeNow(doc, item);
      let id = place.target;
      if (place.mode === 'append') {
        doc.editNode(id, (n) => (n.posts = [...(Array.isArray(n.posts) ? n.posts : []), post]));
      } else {
        id = actions.addChild(place.parent);
        const title = (item.mode === 'new' && item.title) || opening(item.text, 15);
        doc.editNode(id, (n) => Object.assign(n, { title, posts: [post] }));
        if (place.near) doc.setMeta('links', [...doc.links, { a: place.near, b: id, kind: 'derive' }]);
      }
      first ??= id;
    });
    return first;
  });
}
