// The topic's picture in the panel: the picture with ways to change or take it off, or a place
// to paste, drop or choose one.

import { h, clear } from '../dom.js';
import { icon } from '../icons.js';
import * as media from '../media.js';

/**
 * Shows the picture of topic `n` in `host`. `hooks`: setTopic(fields, label), and chosen(e),
 * pasted(e), dropped(e) for a picture given by the file box, the clipboard or a drop.
 */
export function renderPicture(host, n, hooks) {
  const url = media.pictureUrl(n.img);
  const key = `${n.img || ''}`;
  if (host.dataset.key === key) return;
  host.dataset.key = key;
  clear(host);
  const fileInput = h('input', {
    type: 'file',
    accept: 'image/png,image/jpeg,image/gif,image/webp',
    hidden: true,
    on: { change: (e) => hooks.chosen(e) },
  });
  if (url) {
    host.append(
      h('figure', {}, h('img', { src: url, alt: 'トピックの画像', loading: 'lazy' })),
      h(
        'div',
        { class: 'row-actions' },
        h('button', { class: 'link-button', text: '画像を替える', on: { click: () => fileInput.click() } }),
        h('button', {
          class: 'link-button',
          text: '画像を外す',
          on: { click: () => hooks.setTopic({ img: undefined }, '画像を外す') },
        }),
      ),
      fileInput,
    );
  } else {
    const drop = h(
      'button',
      {
        class: 'drop-zone',
        on: {
          click: () => fileInput.click(),
          paste: (e) => hooks.pasted(e),
          dragover: (e) => {
            e.preventDefault();
            drop.classList.add('over');
          },
          dragleave: () => drop.classList.remove('over'),
          drop: (e) => {
            drop.classList.remove('over');
            hooks.dropped(e);
          },
        },
      },
      icon('image'),
      ' 画像を貼り付け・ドロップ・選ぶ',
    );
    host.append(drop, fileInput);
  }
}
