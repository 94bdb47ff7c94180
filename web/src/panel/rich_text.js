// A post's text as the panel shows it: addresses as links, and preview cards of them.

import { h, append } from '../dom.js';
import { splitUrls, asText } from '../text.js';
import * as media from '../media.js';

/** A post's text with web addresses as links that open outside the window. */
export function richText(text) {
  const p = h('div', { class: 'post-text' });
  for (const part of splitUrls(text)) {
    if (part.text) p.append(part.text);
    else p.append(h('a', { href: part.url, target: '_blank', rel: 'noopener noreferrer', text: part.url }));
  }
  return p;
}

/** The preview card of a web address, shown once the back end has found a title or text. */
export function previewCard(url) {
  const card = h('a', { class: 'preview', href: url, target: '_blank', rel: 'noopener noreferrer', hidden: true });
  media.linkPreview(url).then((v) => {
    if (!v || (!v.title && !v.desc)) return;
    append(card, [
      h('span', { class: 'site', text: asText(v.site) }),
      v.title ? h('strong', { text: asText(v.title) }) : null,
      v.desc ? h('span', { class: 'desc', text: asText(v.desc) }) : null,
    ]);
    card.hidden = false;
  });
  return card;
}
