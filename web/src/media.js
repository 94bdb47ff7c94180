// Pictures, link previews and video titles from the back end, with small in-memory caches.

import * as api from './api.js';

const TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);

/** True when a data transfer (paste or drop) carries a picture file. */
export function pictureIn(dt) {
  if (!dt) return null;
  for (const item of dt.items || []) {
    if (item.kind === 'file' && item.type.startsWith('image/')) return item.getAsFile();
  }
  for (const f of dt.files || []) if (f.type.startsWith('image/')) return f;
  return null;
}

/** Stores a picture; resolves to {path} or {error} with a message for the user. */
export async function uploadPicture(file) {
  if (!TYPES.has(file.type)) return { error: 'この種類の画像は使えません（PNG・JPEG・GIF・WebP）' };
  const data = await new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  }).catch(() => null);
  if (!data) return { error: '画像を読み込めませんでした' };
  const reply = (await api.post('/api/image', { data })).expect((b) => typeof b.path === 'string');
  return reply.ok ? { path: reply.body.path } : { error: reply.error };
}

/** The address of a stored picture for an <img>: only the back end's own folders. */
export function pictureUrl(ref) {
  const s = String(ref || '');
  if (!/^(images|gimg)\/(?!\.\.?$)[^/\\]+$/.test(s)) return null;
  const [dir, name] = s.split('/');
  return `/${dir}/${encodeURIComponent(name)}`;
}

const previews = new Map();

/** A link preview {url, title, desc, site}, or null when none can be had. */
export function linkPreview(url) {
  if (!previews.has(url)) {
    previews.set(
      url,
      api.post('/api/link', { url }).then((r) => (r.ok ? r.body : null)),
    );
  }
  return previews.get(url);
}

const videos = new Map();

/** A video's {title, author}, or null. */
export function videoInfo(id) {
  if (!videos.has(id)) {
    videos.set(
      id,
      api.get(`/api/yt?id=${encodeURIComponent(id)}`).then((r) => (r.ok ? r.body : null)),
    );
  }
  return videos.get(id);
}

export const thumbUrl = (id) => `https://i.ytimg.com/vi/${encodeURIComponent(id)}/hqdefault.jpg`;
export const playerUrl = (id, t) =>
  `https://www.youtube-nocookie.com/embed/${encodeURIComponent(id)}?autoplay=1${t ? `&start=${Math.floor(t)}` : ''}`;
