// A topic map of a topic's posts (/api/topicize): the AI sorts the posts into themes and
// sub-themes, with links between related themes. The map is only shown, unless the user asks
// to split the topic: then every theme becomes a child topic (a sub-theme a grandchild) that
// the posts move to (or are copied to), the theme links become links, and the subtree is
// tidied; one undo step.

import { h } from '../dom.js';
import { modal, toast } from '../ui.js';
import { findPost, metaKey, nodeKey } from '../doc.js';
import { asText, firstLine } from '../text.js';
import { askAbout } from './runner.js';
import { titleOf } from './places.js';
import { readyCard } from './ready.js';
import { WORDS } from './words.js';

export const topicizeAction = {
  ...WORDS.topicize,
  group: 'organise',
  when: (hooks, id) => (hooks.doc().node(id)?.posts?.length || 0) >= 2,
  run(hooks, id) {
    // The positions in the answer count the posts as the back end reads them: those of the
    // page when the request leaves, once everything is saved.
    let sent = null;
    askAbout(hooks, id, {
      name: '話題に分ける',
      failed: WORDS.topicize.failed,
      path: '/api/topicize',
      sending: (job) => (sent = job.saved ? job.doc.node(id)?.posts || [] : null),
      answer: (body, job) => ready(hooks, job, id, readMap(body, sent || []), sent),
    });
  },
};

/** The answer as themes holding the posts themselves: [{title, posts, subs: [{title, posts}]}], links. */
function readMap(body, posts) {
  const pick = (idx) =>
    (Array.isArray(idx) ? idx : []).filter((i) => Number.isInteger(i) && posts[i]).map((i) => posts[i]);
  const themes = (Array.isArray(body.themes) ? body.themes : [])
    .filter((t) => t && typeof t === 'object')
    .map((t) => ({
      title: asText(t.title).trim() || '話題',
      posts: pick(t.idx),
      subs: (Array.isArray(t.subs) ? t.subs : [])
        .filter((s) => s && typeof s === 'object')
        .map((s) => ({ title: asText(s.title).trim() || '話題', posts: pick(s.idx) })),
    }));
  const pairs = new Set();
  const links = [];
  for (const l of Array.isArray(body.links) ? body.links : []) {
    const [a, b] = Array.isArray(l) ? l : [];
    if (!themes[a] || !themes[b] || a === b) continue;
    const key = `${Math.min(a, b)}:${Math.max(a, b)}`;
    if (pairs.has(key)) continue;
    pairs.add(key);
    links.push([a, b]);
  }
  return { themes, links };
}

function ready(hooks, job, id, map, sent) {
  readyCard(
    hooks,
    job,
    id,
    h('p', { class: 'ai-lead', text: `${map.themes.length} つの話題に分けた地図ができました。` }),
    '地図を見る',
    () => showMap(hooks, job, id, map, sent),
  );
}

const count = (n) => `${n} 件`;

/** The first two posts of a theme, a line each. */
const postLines = (posts) =>
  h(
    'ul',
    { class: 'post-lines' },
    posts.slice(0, 2).map((p) => h('li', { class: 'post-line', text: firstLine(asText(p.text)).trim() || '（画像）' })),
  );

/** A sub-theme: its title, its count of posts and its first posts. */
function subItem(s) {
  return h(
    'li',
    {},
    h(
      'div',
      { class: 'theme-head' },
      h('span', { text: s.title }),
      h('span', { class: 'hint', text: count(s.posts.length) }),
    ),
    postLines(s.posts),
  );
}

/** A theme: its title, its count of posts, its first posts and its sub-themes. */
function themeItem(t) {
  const all = t.posts.length + t.subs.reduce((s, x) => s + x.posts.length, 0);
  return h(
    'li',
    { class: 'theme' },
    h('div', { class: 'theme-head' }, h('strong', { text: t.title }), h('span', { class: 'hint', text: count(all) })),
    t.posts.length ? postLines(t.posts) : null,
    t.subs.length ? h('ol', { class: 'subs' }, t.subs.map(subItem)) : null,
  );
}

/** The map's body: the themes, their links, and the choice to keep the posts in the topic. */
function mapBody(map, keep, splittable) {
  const links = map.links.map(([a, b]) => `${map.themes[a].title} ↔ ${map.themes[b].title}`).join('、');
  return h(
    'div',
    {},
    h('ol', { class: 'topic-map' }, map.themes.map(themeItem)),
    map.links.length ? h('p', { class: 'hint theme-links' }, 'つながり: ', links) : null,
    splittable
      ? h('label', { class: 'hint keep-copy' }, keep, ' 元のトピックにもメモを残す')
      : h('p', {
          class: 'hint warn',
          text: 'AI に頼んだときに保存できていない変更があったので、この地図では分けられません。分けるには、保存されてからもう一度頼んでください。',
        }),
  );
}

/** Splits the topic as the map says, in one undo step. */
function split(hooks, job, id, map, copy) {
  const doc = job.doc;
  if (hooks.doc() !== doc) return job.close();
  if (!doc.node(id)) {
    job.close();
    return toast('トピックが消えたので、分けませんでした。', { kind: 'warn' });
  }
  const since = doc.lastStep;
  const first = splitTopic(doc, hooks.actions(), id, map, copy);
  job.close();
  hooks.applied('話題ごとに子トピックに分けました', since);
  if (first) hooks.jump(first);
}

function showMap(hooks, job, id, map, sent) {
  // Splitting needs the posts as the AI numbered them: those of the page when it asked, once
  // they were saved. Posts deleted since are not found, and posts added since stay.
  const splittable = !!sent;
  const keep = h('input', { type: 'checkbox' });
  modal({
    title: `「${titleOf(job.doc, id)}」の話題の地図`,
    wide: true,
    className: 'topicize',
    body: mapBody(map, keep, splittable),
    buttons: [
      { label: '閉じる' },
      splittable && {
        label: '子トピックに分ける',
        kind: 'primary',
        run: () => split(hooks, job, id, map, keep.checked),
      },
    ].filter(Boolean),
  });
}

/**
 * Makes a child topic per theme and a grandchild per sub-theme, moves (or copies) their posts
 * into them in time order, links related themes and tidies the subtree. Posts that are no
 * longer in the topic, and posts added since the map was asked for, stay where they are.
 * Returns the first child made.
 */
export function splitTopic(doc, actions, id, map, copy) {
  return doc.batch('話題に分ける', () => {
    const taken = new Set();
    const place = (parent, title, wanted) => {
      const source = doc.node(id).posts || [];
      const want = new Set(wanted.map((p) => source[findPost(source, p)]));
      const posts = source.filter((p) => want.has(p) && !taken.has(p));
      for (const p of posts) taken.add(p);
      const made = actions.addChild(parent);
      doc.editNode(made, (n) => {
        n.title = title;
        if (posts.length) n.posts = posts;
      });
      return made;
    };
    const made = map.themes.map((t) => {
      const child = place(id, t.title, t.posts);
      for (const s of t.subs) place(child, s.title, s.posts);
      return child;
    });
    if (!copy) {
      const source = doc.node(id);
      const rest = { ...source, posts: (source.posts || []).filter((p) => !taken.has(p)), updated: Date.now() };
      if (!rest.posts.length) delete rest.posts;
      doc.apply([[nodeKey(id), rest]]);
    }
    if (map.links.length)
      doc.apply([[metaKey('links'), [...doc.links, ...map.links.map(([a, b]) => ({ a: made[a], b: made[b] }))]]]);
    actions.tidy(id);
    return made[0] || null;
  });
}
