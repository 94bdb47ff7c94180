// Search across titles and posts of every world. Japanese substring matching on folded text
// (full-width and half-width alike, case ignored, katakana found by hiragana). The open world
// is searched in the page, as it is now (edits not yet saved included); the other worlds by
// the back end (/api/search), which folds the same way.

import * as api from './api.js';
import { h, clear } from './dom.js';
import { composing } from './ime.js';
import { fold, firstLine, asText } from './text.js';

const LIMIT = 50;

/**
 * Where in `text` the text found at `at` of its folded form begins: folding can change lengths
 * ("㈱" becomes "(株)"), so it is the longest start of `text` whose folded form is no longer.
 */
function originalPosition(text, at) {
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (fold(text.slice(0, mid)).length <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** Topics whose title or posts hold `query`: [{id, title, snippet}]. */
export function findTopics(doc, query) {
  const q = fold(query.trim());
  if (!q) return [];
  const out = [];
  for (const id in doc.nodes) {
    const n = doc.nodes[id];
    if (!n) continue;
    const title = asText(n.title);
    let snippet = '';
    let hit = fold(title).includes(q);
    if (!hit && Array.isArray(n.posts)) {
      for (const p of n.posts) {
        const t = p && asText(p.text);
        if (!t) continue;
        const found = fold(t).indexOf(q);
        if (found >= 0) {
          hit = true;
          const at = originalPosition(t, found);
          snippet = (at > 20 ? '…' : '') + t.slice(Math.max(0, at - 20), at + q.length + 40);
          break;
        }
      }
    }
    if (hit) {
      out.push({ id, title: firstLine(title) || '（無題）', snippet });
      if (out.length >= LIMIT) break;
    }
  }
  return out;
}

/** Hits of the other worlds: {hits: [{world, worldName, id, title, snippet}], more}, or {error}. */
async function searchOthers(world, query, signal) {
  const path = `/api/search?q=${encodeURIComponent(query)}`;
  const r = (await api.read(api.send('GET', path, undefined, world, signal))).expect((b) => Array.isArray(b.hits));
  return r.ok ? { hits: r.body.hits, more: !!r.body.more } : { error: r.error };
}

export class SearchBox {
  /**
   * `hooks`: doc() and world() and worldName() of the open world, jump(id, options) to show a
   * topic of it, openAt(world, id) to open another world at a topic, focusMap().
   */
  constructor(host, hooks) {
    this.hooks = hooks;
    this.input = h('input', {
      type: 'search',
      class: 'search-input',
      placeholder: '検索（Ctrl+F）',
      attrs: { 'aria-label': 'トピックとメモを検索' },
    });
    this.results = h('ul', { class: 'search-results', hidden: true, attrs: { role: 'listbox' } });
    this.reset();
    this.input.addEventListener('input', () => {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.run(), 120);
    });
    this.input.addEventListener('keydown', (e) => this.key(e));
    this.input.addEventListener('blur', () => setTimeout(() => (this.results.hidden = true), 150));
    this.input.addEventListener('focus', () => this.render());
    host.append(h('div', { class: 'search' }, this.input, this.results));
  }

  focus() {
    this.input.focus();
    this.input.select();
  }

  /** Empties the box and its results, and drops a search under way (another world opened). */
  reset() {
    clearTimeout(this.timer);
    this.timer = null;
    this.asking?.abort();
    this.asking = null;
    this.input.value = '';
    // Every hit, the open world's first: {world, worldName, id, title, snippet}.
    this.found = [];
    this.others = { hits: [] };
    this.active = 0;
    this.render();
  }

  /** Searches the open world at once, then asks the back end for the others. */
  async run() {
    clearTimeout(this.timer);
    this.timer = null;
    const query = this.input.value;
    const world = this.hooks.world();
    const name = this.hooks.worldName();
    const own = findTopics(this.hooks.doc(), query).map((f) => ({ ...f, world, worldName: name }));
    this.asking?.abort();
    this.asking = query.trim() ? new AbortController() : null;
    this.others = this.asking ? { waiting: true, hits: [] } : { hits: [] };
    this.found = own;
    this.active = 0;
    this.render();
    if (!this.asking) return;
    const asking = this.asking;
    const others = await searchOthers(world, query.trim(), asking.signal);
    if (asking !== this.asking) return;
    this.asking = null;
    this.others = { hits: [], ...others };
    this.found = [...own, ...this.others.hits];
    this.render();
  }

  render() {
    clear(this.results);
    const query = this.input.value.trim();
    // Hits of the other worlds that arrive after the box was left stay out of sight.
    this.results.hidden = !query || document.activeElement !== this.input;
    if (!query) return;
    const current = this.hooks.world();
    // Headings name the worlds once hits come from more than the open one.
    const headed = this.found.some((f) => f.world !== current);
    this.found.forEach((f, i) => {
      if (headed && f.world !== this.found[i - 1]?.world) this.results.append(this.heading(f, f.world === current));
      this.results.append(this.item(f, i));
    });
    const note = this.note();
    if (note) this.results.append(h('li', { class: 'search-note', attrs: { role: 'presentation' }, text: note }));
  }

  heading(f, current) {
    return h('li', {
      class: 'search-world',
      attrs: { role: 'presentation' },
      text: `${f.worldName || '（名前なし）'}${current ? '（開いている世界）' : ''}`,
    });
  }

  item(f, i) {
    return h(
      'li',
      {
        class: i === this.active ? 'active' : '',
        attrs: { role: 'option', 'aria-selected': String(i === this.active) },
        on: { mousedown: (e) => (e.preventDefault(), this.go(i)) },
      },
      h('strong', { text: f.title || '（無題）' }),
      f.snippet ? h('span', { class: 'snippet', text: f.snippet }) : null,
    );
  }

  /** What the list says below the hits: the other worlds still searched, failed or cut short. */
  note() {
    const o = this.others;
    if (o.waiting) return 'ほかの世界も探しています…';
    if (o.error) return `ほかの世界は探せませんでした（${o.error}）`;
    if (o.more) return 'ほかの世界にもまだあります。言葉を足すと絞り込めます。';
    return this.found.length ? '' : '見つかりません';
  }

  key(e) {
    if (composing(e)) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!this.found.length) return;
      this.active = (this.active + (e.key === 'ArrowDown' ? 1 : -1) + this.found.length) % this.found.length;
      this.render();
      this.results.querySelector('li.active')?.scrollIntoView({ block: 'nearest' });
    } else if (e.key === 'Enter') {
      e.preventDefault();
      // Words typed just now are searched before a hit is taken.
      if (this.timer) this.run();
      if (this.found.length) this.go(this.active, true);
    } else if (e.key === 'Escape') {
      this.reset();
      this.hooks.focusMap();
    }
  }

  /** Shows hit `i`: a topic of the open world, or another world opened at its topic. */
  go(i, keepFocus = false) {
    const f = this.found[i];
    if (!f) return;
    this.active = i;
    if (f.world !== this.hooks.world()) return this.hooks.openAt(f.world, f.id);
    this.hooks.jump(f.id, { keepFocus });
    this.render();
  }
}
