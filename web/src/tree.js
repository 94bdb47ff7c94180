// The tree of a world's topics as the page walks it: the children of each topic, the parent
// of each, the topics hidden under folded ones, and the circles of parents cut (two windows
// each moved a topic under the other). Built from the stored parents, which it never changes.

/**
 * The indexes of `nodes` (the world's topics by id): {children, parents, circles, hidden}. A
 * topic whose parent is gone is shown under the root, so nothing becomes unreachable.
 */
export function treeIndex(nodes) {
  const children = new Map();
  const parents = new Map();
  for (const id in nodes) {
    if (id === 'root') continue;
    let p = nodes[id] && nodes[id].parent;
    // A topic whose parent is gone is shown under the root, so nothing becomes unreachable.
    if (typeof p !== 'string' || !(p in nodes) || p === id) p = 'root';
    parents.set(id, p);
    let list = children.get(p);
    if (!list) children.set(p, (list = []));
    list.push(id);
  }
  // Kept for the app, which puts the cut topics under the root for good.
  const circles = below(children, 'root') < parents.size ? cutCircles(parents, children) : [];
  const hidden = new Set();
  const stack = [];
  for (const id in nodes) if (nodes[id] && nodes[id].fold) stack.push(...(children.get(id) || []));
  while (stack.length) {
    const id = stack.pop();
    if (hidden.has(id)) continue;
    hidden.add(id);
    const kids = children.get(id);
    if (kids) stack.push(...kids);
  }
  return { children, parents, circles, hidden };
}

/** How many topics lie below `id`; a walk down cannot enter a circle of parents. */
function below(children, id) {
  let count = 0;
  const stack = [id];
  while (stack.length) {
    const kids = children.get(stack.pop());
    if (!kids) continue;
    count += kids.length;
    for (const k of kids) stack.push(k);
  }
  return count;
}

/**
 * Cuts parent chains that run in a circle (two windows each moved a topic under the other):
 * the circle's topic of the lowest id (the same in every window) is put under the root in
 * both indexes, so that every walk up ends there and no topic becomes unreachable. Returns
 * the cut topics; the stored parents stay as they are.
 */
function cutCircles(parents, children) {
  const done = new Set();
  const cut = [];
  for (const start of parents.keys()) {
    const path = new Set();
    let cur = start;
    while (cur !== 'root' && !done.has(cur) && !path.has(cur)) {
      path.add(cur);
      cur = parents.get(cur);
    }
    if (path.has(cur)) {
      let low = cur;
      for (let id = parents.get(cur); id !== cur; id = parents.get(id)) if (id < low) low = id;
      const list = children.get(parents.get(low));
      list.splice(list.indexOf(low), 1);
      parents.set(low, 'root');
      if (!children.has('root')) children.set('root', []);
      children.get('root').push(low);
      cut.push(low);
    }
    for (const id of path) done.add(id);
  }
  return cut;
}
