// A picture pasted on the map, or dropped on a topic of it, becomes that topic's picture.

import { isTypingTarget } from '../dom.js';
import { toast } from '../ui.js';
import { pictureIn } from '../media.js';

/** Watches `mapHost` for pictures. `hooks`: view() (the map), panel() (the topic panel). */
export function watchPictures(mapHost, hooks) {
  mapHost.addEventListener('paste', (e) => {
    const view = hooks.view();
    if (isTypingTarget(e.target) || !view.primary) return;
    const f = pictureIn(e.clipboardData);
    if (!f) return;
    e.preventDefault();
    hooks.panel().show(view.primary);
    hooks.panel().usePicture(f, 'topic');
  });
  mapHost.addEventListener('dragover', (e) => e.preventDefault());
  mapHost.addEventListener('drop', (e) => {
    const f = pictureIn(e.dataTransfer);
    if (!f) return;
    e.preventDefault();
    const view = hooks.view();
    const r = mapHost.getBoundingClientRect();
    const id = view.pick(e.clientX - r.left, e.clientY - r.top) || view.primary;
    if (!id) return toast('画像を付けるトピックの上に落としてください');
    view.select([id]);
    hooks.panel().usePicture(f, 'topic');
  });
}
