// Card geometry: a topic is drawn as a card whose left edge is at its `x` and whose vertical
// middle is at its `y`. Sizes come from measuring the title with the canvas's own fonts and
// are cached per node object (nodes are replaced, never changed in place, when they change).

import { firstLine } from '../text.js';

export const FONT_STACK =
  'system-ui, -apple-system, "Hiragino Sans", "Hiragino Kaku Gothic ProN", "Yu Gothic UI", "Meiryo", "Noto Sans CJK JP", "Noto Sans JP", sans-serif';
export const F_TITLE = `600 14px ${FONT_STACK}`;
export const F_MORE = `12px ${FONT_STACK}`;
export const F_BADGE = `11px ${FONT_STACK}`;
export const PAD_X = 10;
export const PAD_Y = 7;
export const MAX_TEXT_W = 220;
export const MIN_W = 56;
export const ROW_TITLE = 19;
export const ROW_MORE = 16;
export const ROW_BADGE = 16;
export const MAX_W = MAX_TEXT_W + 2 * PAD_X;
export const MAX_H = 2 * PAD_Y + 2 * ROW_TITLE + 3 * ROW_MORE + ROW_BADGE;
const MAX_ROWS_TITLE = 2;
const MAX_ROWS_MORE = 3;

/** Badges under the title: posts, picture, video, star, and the count folded away. */
export function badges(node, foldedCount) {
  const out = [];
  const posts = Array.isArray(node.posts) ? node.posts : [];
  if (posts.length) out.push(`メモ ${posts.length}`);
  if (node.img) out.push('画像');
  if (node.yt) out.push('動画');
  if (posts.some((p) => p && p.star)) out.push('★');
  if (node.digest || node.conclusion || node.summary) out.push('AI');
  if (foldedCount) out.push(`＋${foldedCount}`);
  return out.join('  ');
}

/**
 * Draws a little Japanese text in every card font out of sight, so that the fonts are loaded
 * while the world is still on its way rather than in its first frame.
 */
export function warmFonts(ctx) {
  for (const font of [F_TITLE, F_MORE, F_BADGE]) {
    setFont(ctx, font);
    ctx.fillText('あア亜Aa1', -1000, -1000);
  }
}

/** Sets the canvas font only when it changes: parsing a font text is not free. */
export function setFont(ctx, font) {
  if (ctx.__font !== font) {
    ctx.font = font;
    ctx.__font = font;
  }
}

// Widths of single characters, per font. Titles share most of their characters, so laying out
// a card costs a few look-ups instead of measuring ever longer pieces of its title.
const charWidths = new Map();

// Kana, kanji, Japanese punctuation and full-width forms are one em wide in Japanese fonts (or
// narrower, in proportional ones: a row then ends a little early). One measurement stands for
// all of them, which spares the first sight of every kanji its own, slow, measurement.
const FULL_WIDTH = /[\u3000-\u30ff\u3400-\u9fff\uf900-\ufaff\uff01-\uff60\uffe0-\uffe6]/;

function widthsOf(ctx, font, chars) {
  let table = charWidths.get(font);
  if (!table) charWidths.set(font, (table = new Map([['', ctx.measureText('漢').width]])));
  const em = table.get('');
  return chars.map((c) => {
    let w = table.get(c);
    if (w === undefined) table.set(c, (w = FULL_WIDTH.test(c) ? em : ctx.measureText(c).width));
    return w;
  });
}

/** Cuts one line into rows no wider than MAX_TEXT_W (any character may end a row). */
function wrap(ctx, font, line, maxRows) {
  const chars = Array.from(line.length > 400 ? line.slice(0, 400) : line);
  const widths = widthsOf(ctx, font, chars);
  const rows = [];
  let start = 0;
  while (start < chars.length && rows.length < maxRows) {
    let end = start + 1;
    let w = widths[start];
    while (end < chars.length && w + widths[end] <= MAX_TEXT_W) w += widths[end++];
    if (rows.length === maxRows - 1 && end < chars.length) {
      // The last row that fits ends in an ellipsis: drop characters until it fits too.
      const room = MAX_TEXT_W - widthsOf(ctx, font, ['…'])[0];
      while (end > start + 1 && w > room) w -= widths[--end];
      rows.push(chars.slice(start, end).join('') + '…');
      break;
    }
    rows.push(chars.slice(start, end).join(''));
    start = end;
  }
  if (!rows.length) rows.push('');
  return rows;
}

/** Lays out a card: rows of text with their fonts, and the card's width and height. */
export function measure(ctx, node, foldedCount) {
  const title = typeof node.title === 'string' ? node.title : String(node.title ?? '');
  const lines = title.split('\n');
  const empty = !title.trim();
  const rows = [];
  setFont(ctx, F_TITLE);
  let w = 0;
  for (const r of wrap(ctx, F_TITLE, empty ? '（無題）' : lines[0], MAX_ROWS_TITLE)) {
    rows.push({ text: r, font: F_TITLE, h: ROW_TITLE, muted: empty });
    w = Math.max(w, ctx.measureText(r).width);
  }
  setFont(ctx, F_MORE);
  let more = 0;
  for (const line of lines.slice(1)) {
    if (more >= MAX_ROWS_MORE) break;
    for (const r of wrap(ctx, F_MORE, line, MAX_ROWS_MORE - more)) {
      rows.push({ text: r, font: F_MORE, h: ROW_MORE, muted: true });
      w = Math.max(w, ctx.measureText(r).width);
      more++;
    }
  }
  const badge = badges(node, foldedCount);
  if (badge) {
    setFont(ctx, F_BADGE);
    w = Math.max(w, ctx.measureText(badge).width);
  }
  const textH = rows.reduce((s, r) => s + r.h, 0) + (badge ? ROW_BADGE : 0);
  return {
    src: node,
    folded: foldedCount,
    rows,
    badge,
    // Rows are cut by the sum of their characters' widths, which may differ from the whole
    // row's by a pixel: the card never grows past its widest form for that.
    w: Math.min(MAX_W, Math.max(MIN_W, Math.ceil(w) + 2 * PAD_X)),
    h: textH + 2 * PAD_Y,
  };
}

const guesses = new WeakMap();

/** A cheap size guess for cards drawn too small to read (remembered per node object). */
export function estimate(node) {
  let g = guesses.get(node);
  if (!g) guesses.set(node, (g = guess(node)));
  return g;
}

function guess(node) {
  const t = firstLine(node.title);
  const lines = typeof node.title === 'string' ? Math.min(4, node.title.split('\n').length) : 1;
  return {
    w: Math.max(MIN_W, Math.min(MAX_W, 2 * PAD_X + 14 * Math.min(t.length, 16))),
    h: 2 * PAD_Y + ROW_TITLE + (lines - 1) * ROW_MORE,
  };
}
