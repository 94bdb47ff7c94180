// The topic's video in the panel: a box to add one by its address, or the player (started
// only when asked), its title from the back end, its start second and a way to take it off.

import { h, append, clear } from '../dom.js';
import { icon } from '../icons.js';
import { isSubmitEnter } from '../ime.js';
import { parseVideo, parseSeconds } from '../text.js';
import * as media from '../media.js';
import { toast } from '../ui.js';

/** The box that adds a video by its address. */
function addBox(setTopic) {
  const input = h('input', {
    type: 'text',
    placeholder: '動画のアドレスか番号を貼る',
    attrs: { 'aria-label': '動画のアドレス' },
  });
  const add = () => {
    const v = parseVideo(input.value);
    if (!v) return toast('動画のアドレスとして読み取れませんでした', { kind: 'warn' });
    setTopic({ yt: v.id, ytT: v.t || undefined }, '動画を付ける');
  };
  input.addEventListener('keydown', (e) => {
    if (isSubmitEnter(e)) {
      e.preventDefault();
      add();
    }
  });
  return h(
    'details',
    { class: 'add-video' },
    h('summary', {}, icon('video', { size: 16 }), ' 動画を付ける'),
    h('div', { class: 'inline-form' }, input, h('button', { text: '付ける', on: { click: add } })),
  );
}

/** The player: a picture of the video that starts it at second `t` when clicked. */
function player(id, t) {
  const frame = h('div', { class: 'player' });
  const start = () =>
    clear(frame).append(
      h('iframe', {
        src: media.playerUrl(id, t),
        title: '動画',
        allow: 'autoplay; encrypted-media; picture-in-picture; fullscreen',
        allowFullscreen: true,
        referrerPolicy: 'strict-origin-when-cross-origin',
      }),
    );
  frame.append(
    h(
      'button',
      { class: 'thumb', title: '再生', attrs: { 'aria-label': '動画を再生' }, on: { click: start } },
      h('img', { src: media.thumbUrl(id), alt: '', loading: 'lazy' }),
      h('span', { class: 'play' }, icon('play', { filled: true, size: 28 })),
    ),
  );
  return frame;
}

/** The video's title and author, once the back end tells them. */
function videoInfo(id) {
  const info = h('div', { class: 'video-info' }, h('span', { class: 'muted', text: `動画 ${id}` }));
  media.videoInfo(id).then((v) => {
    if (!v || (!v.title && !v.author)) return;
    append(clear(info), [
      h('strong', { text: v.title || '' }),
      v.author ? h('span', { class: 'muted', text: ` ・ ${v.author}` }) : null,
    ]);
  });
  return info;
}

/** The start second, changed in the topic when edited. */
function startBox(t, setTopic) {
  const start = h('input', {
    type: 'text',
    value: t ? String(t) : '',
    placeholder: '0',
    class: 'start',
    attrs: { 'aria-label': '開始秒' },
  });
  start.addEventListener('change', () => {
    const secs = parseSeconds(start.value);
    if (secs === null) {
      start.value = t ? String(t) : '';
      return toast('開始位置は「90」や「1:30」のように入れてください。', { kind: 'warn' });
    }
    setTopic({ ytT: Math.floor(secs) || undefined }, '開始位置');
  });
  return start;
}

/** Shows the video of topic `n` in `host`; `setTopic(fields, label)` changes the topic. */
export function renderVideo(host, n, setTopic) {
  const key = `${n.yt || ''}|${n.ytT || ''}`;
  if (host.dataset.key === key) return;
  host.dataset.key = key;
  clear(host);
  if (!n.yt || typeof n.yt !== 'string') return host.append(addBox(setTopic));
  const remove = h('button', {
    class: 'link-button',
    text: '動画を外す',
    on: { click: () => setTopic({ yt: undefined, ytT: undefined }, '動画を外す') },
  });
  // Read as typed: another tool may have stored an address instead of the bare id.
  const v = parseVideo(n.yt);
  if (!v) {
    host.append(
      h('p', { class: 'muted', text: `動画「${n.yt}」は読み取れません。` }),
      h('div', { class: 'row-actions' }, h('span', { class: 'grow' }), remove),
    );
    return;
  }
  const t = parseSeconds(n.ytT) || v.t;
  const start = startBox(t, setTopic);
  host.append(
    player(v.id, t),
    videoInfo(v.id),
    h('div', { class: 'row-actions' }, h('label', {}, '開始 ', start, ' 秒'), h('span', { class: 'grow' }), remove),
  );
}
