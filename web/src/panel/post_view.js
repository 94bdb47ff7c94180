// One post of the panel: its text with links and previews, its picture, its note, who wrote
// it and when, its star, edit and delete; and the box that edits it in place.

import { h, autoGrow, timeText } from '../dom.js';
import { icon } from '../icons.js';
import { composing } from '../ime.js';
import { authorName, splitUrls, asText } from '../text.js';
import * as media from '../media.js';
import { richText, previewCard } from './rich_text.js';

function smallButton(title, label, iconName, click, extra = {}) {
  return h(
    'button',
    {
      class: `icon-button small ${extra.class || ''}`.trim(),
      title,
      attrs: { 'aria-label': label, ...extra.attrs },
      on: { click },
    },
    icon(iconName, { size: 14, filled: extra.filled }),
  );
}

/** The head of post `p`: who and when, and its buttons (`act`: star, edit, remove). */
function postHead(p, act) {
  const star = p.star ? '星を外す' : '星を付ける';
  return h(
    'div',
    { class: 'post-head' },
    h('span', { class: 'who', text: authorName(p.by) }),
    h('time', { text: timeText(p.at) }),
    h('span', { class: 'grow' }),
    smallButton(star, star, 'star', () => act.star(p), {
      class: `star ${p.star ? 'on' : ''}`,
      attrs: { 'aria-pressed': String(!!p.star) },
      filled: !!p.star,
    }),
    smallButton('編集', 'メモを編集', 'edit', () => act.edit(p)),
    smallButton('削除', 'メモを削除', 'trash', () => act.remove(p)),
  );
}

/** What post `p` says: its note, its picture and its text. */
function postBubble(p, text) {
  const bubble = h('div', { class: 'bubble' });
  if (p.note)
    bubble.append(
      h(
        'div',
        { class: 'note' },
        h('span', { class: 'note-label', text: '経緯（AI が振り分け）' }),
        h('span', { text: asText(p.note) }),
      ),
    );
  const url = media.pictureUrl(p.img);
  if (url) bubble.append(h('img', { class: 'post-img', src: url, alt: '画像', loading: 'lazy' }));
  if (text) bubble.append(richText(text));
  return bubble;
}

/** The view of post `p`; `act`: star(p), edit(p), remove(p). */
export function postView(p, act) {
  const text = asText(p.text);
  const li = h(
    'li',
    { class: `post ${p.by === 'me' ? 'mine' : 'other'} ${p.star ? 'starred' : ''}` },
    postHead(p, act),
    postBubble(p, text),
  );
  for (const part of splitUrls(text)
    .filter((x) => x.url)
    .slice(0, 2))
    li.append(previewCard(part.url));
  return li;
}

/**
 * The box for editing post `p`: {p, li, save}. `saved(text)` takes a changed text; `ended()`
 * runs when the box closes, saved or not.
 */
export function postEditor(p, { saved, ended }) {
  const ta = h('textarea', { class: 'post-edit', value: asText(p.text), attrs: { 'aria-label': 'メモを編集' } });
  autoGrow(ta, 400);
  const save = () => {
    const text = ta.value.replace(/\r\n?/g, '\n');
    if (text !== asText(p.text)) saved(text);
    ended();
  };
  ta.addEventListener('keydown', (e) => {
    if (composing(e)) return;
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      ended();
    }
  });
  setTimeout(() => ta.focus(), 0);
  const li = h(
    'li',
    { class: `post editing ${p.by === 'me' ? 'mine' : 'other'}` },
    ta,
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'hint', text: 'Ctrl+Enter で保存' }),
      h('span', { class: 'grow' }),
      h('button', { text: 'やめる', on: { click: ended } }),
      h('button', { class: 'primary', text: '保存', on: { click: save } }),
    ),
  );
  return { p, li, save };
}
