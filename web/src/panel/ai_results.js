// The AI results kept in a topic (summary, digest, conclusion), each with a way to take it off.

import { h, append, clear } from '../dom.js';
import { icon } from '../icons.js';
import { asText } from '../text.js';

/** Shows the AI results of topic `n` in `host`; `setTopic(fields, label)` changes the topic. */
export function renderAiResults(host, n, setTopic) {
  const key = JSON.stringify([n.digest, n.conclusion, n.summary]);
  if (host.dataset.key === key) return;
  host.dataset.key = key;
  clear(host);
  const block = (field, label) => {
    const v = n[field];
    if (!v || typeof v !== 'object') return null;
    const points = Array.isArray(v.points) ? v.points : [];
    return h(
      'div',
      { class: `ai-result ${field}` },
      h(
        'header',
        {},
        icon('sparkle', { size: 14 }),
        h('span', { text: label }),
        h('span', { class: 'grow' }),
        h(
          'button',
          {
            class: 'icon-button small',
            title: '消す',
            attrs: { 'aria-label': `${label}を消す` },
            on: { click: () => setTopic({ [field]: undefined }, `${label}を消す`) },
          },
          icon('close', { size: 13 }),
        ),
      ),
      v.text ? h('p', { text: asText(v.text) }) : null,
      points.length
        ? h(
            'ul',
            {},
            points.map((p) => h('li', { text: asText(p) })),
          )
        : null,
    );
  };
  append(host, [block('summary', '要約（AI）'), block('digest', 'まとめ（AI）'), block('conclusion', 'つまり（AI）')]);
}
