// Line icons drawn as inline SVG (24-unit grid), so the page needs no icon font or file.

const NS = 'http://www.w3.org/2000/svg';

const PATHS = {
  plus: 'M12 5v14M5 12h14',
  undo: 'M9 14L4 9l5-5M4 9h10.5a5.5 5.5 0 010 11H11',
  redo: 'M15 14l5-5-5-5M20 9H9.5a5.5 5.5 0 000 11H13',
  // Corners around a small map: the whole map in view.
  fit: 'M4 8V4h4M20 8V4h-4M4 16v4h4M20 16v4h-4M8 11h3v2H8zM14 8.5h3v2h-3zM14 13.5h3v2h-3zM11 12h1.5l1.5-2.5M12.5 12l1.5 2.5',
  tidy: 'M4 6h6M14 6h6M4 12h16M4 18h6M14 18h6',
  zoomIn: 'M11 4a7 7 0 100 14 7 7 0 000-14zM21 21l-5-5M11 8v6M8 11h6',
  zoomOut: 'M11 4a7 7 0 100 14 7 7 0 000-14zM21 21l-5-5M8 11h6',
  search: 'M11 4a7 7 0 100 14 7 7 0 000-14zM21 21l-5-5',
  gear: 'M12 9a3 3 0 100 6 3 3 0 000-6zM19 12l2-1-2-4-2 1-2-1.5V4h-4v2.5L9 8 7 7 5 11l2 1v1l-2 1 2 4 2-1 2 1.5V20h4v-2.5L17 16l2 1 2-4-2-1z',
  trash: 'M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3',
  star: 'M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1L3.2 9.5l6.1-.9z',
  edit: 'M4 20h4L19 9l-4-4L4 16v4zM13 7l4 4',
  close: 'M6 6l12 12M18 6L6 18',
  image: 'M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9.5a1 1 0 110-.01',
  video: 'M4 6h12v12H4zM16 10l5-3v10l-5-3',
  link: 'M10 14a4 4 0 005.7 0l3-3a4 4 0 00-5.7-5.7l-1 1M14 10a4 4 0 00-5.7 0l-3 3a4 4 0 005.7 5.7l1-1',
  send: 'M4 12l16-8-6 16-2-7z',
  restore: 'M4 12a8 8 0 108-8 8 8 0 00-6 2.7M4 4v5h5',
  folder: 'M3 6h7l2 2h9v11H3z',
  menu: 'M4 7h16M4 12h16M4 17h16',
  // A card whose branches fold into it.
  fold: 'M3 9h7v6H3zM10 12h3M13 7v10M13 7h3M13 17h3M19 7h2M19 17h2',
  child: 'M5 5v8h9M11 10l3 3-3 3',
  sibling: 'M5 5v14M5 12h10M12 9l3 3-3 3',
  play: 'M8 5v14l11-7z',
  sparkle:
    'M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z',
  world: 'M12 3a9 9 0 100 18 9 9 0 000-18zM3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18',
  book: 'M4 5h6a2 2 0 012 2v12a2 2 0 00-2-2H4zM20 5h-6a2 2 0 00-2 2v12a2 2 0 012-2h6z',
};

/** An icon element; `filled` fills the shape instead of stroking it. */
export function icon(name, { filled = false, size = 18 } = {}) {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('icon');
  const p = document.createElementNS(NS, 'path');
  p.setAttribute('d', PATHS[name] || '');
  p.setAttribute('fill', filled ? 'currentColor' : 'none');
  p.setAttribute('stroke', 'currentColor');
  p.setAttribute('stroke-width', '1.8');
  p.setAttribute('stroke-linecap', 'round');
  p.setAttribute('stroke-linejoin', 'round');
  svg.append(p);
  return svg;
}
