// Search across titles and posts. Japanese substring matching on folded text (full-width and
// half-width alike, case ignored, katakana found by hiragana).

import { h, clear } from './dom.js';
import { composing } from './ime.js';
import { fold, firstLine, asText } from './text.js';

const LIMIT = 50;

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
        const at = fold(t).indexOf(q);
        if (at >= 0) {
          hit = true;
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

export class SearchBox {
  /** `hooks`: doc() to search, jump(id, options) to show a found topic, focusMap(). */
  constructor(host, hooks) {
    this.hooks = hooks;
    this.input = h('input', {
      type: 'search',
      class: 'search-input',
      placeholder: '検索（Ctrl+F）',
      attrs: { 'aria-label': 'トピックとメモを検索' },
    });
    this.results = h('ul', { class: 'search-results', hidden: true, attrs: { role: 'listbox' } });
    this.found = [];
    this.active = 0;
    this.input.addEventListener('input', () => {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.run(), 120);
    });
    this.input.addEventListener('keydown', (e) => this.key(e));
    this.input.addEventListener('blur', () => setTimeout(() => (this.results.hidden = true), 150));
    this.input.addEventListener('focus', () => this.found.length && (this.results.hidden = false));
    host.append(h('div', { class: 'search' }, this.input, this.results));
  }

  focus() {
    this.input.focus();
    this.input.select();
  }

  run() {
    this.found = findTopics(this.hooks.doc(), this.input.value);
    this.active = 0;
    this.render();
  }

  render() {
    clear(this.results);
    this.results.hidden = !this.input.value.trim();
    if (!this.found.length) {
      if (this.input.value.trim()) this.results.append(h('li', { class: 'muted', text: '見つかりません' }));
      return;
    }
    this.found.forEach((f, i) => {
      this.results.append(
        h(
          'li',
          {
            class: i === this.active ? 'active' : '',
            attrs: { role: 'option', 'aria-selected': String(i === this.active) },
            on: { mousedown: (e) => (e.preventDefault(), this.go(i)) },
          },
          h('strong', { text: f.title }),
          f.snippet ? h('span', { class: 'snippet', text: f.snippet }) : null,
        ),
      );
    });
  }

  key(e) {
    if (composing(e)) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!this.found.length) return;
      this.active = (this.active + (e.key === 'ArrowDown' ? 1 : -1) + this.found.length) % this.found.length;
      this.render();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      clearTimeout(this.timer);
      if (!this.found.length) this.run();
      if (this.found.length) this.go(this.active, true);
    } else if (e.key === 'Escape') {
      this.input.value = '';
      this.found = [];
      this.render();
      this.hooks.focusMap();
    }
  }

  go(i, keepFocus = false) {
    const f = this.found[i];
    if (!f) return;
    this.active = i;
    this.hooks.jump(f.id, { keepFocus });
    this.render();
    if (!keepFocus) this.results.hidden = true;
  }
}
