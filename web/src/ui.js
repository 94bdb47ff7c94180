// Shared pieces of the interface: short notices and modal dialogs.

import { h } from './dom.js';
import { icon } from './icons.js';
import { composing } from './ime.js';

let toastBox;

/**
 * A short notice at the bottom; `action` adds a button (such as 元に戻す); `onClose` runs once
 * when it goes. Returns the function that takes it away.
 */
export function toast(message, { action, label, ms = 4000, kind = '', onClose } = {}) {
  if (!toastBox)
    document.body.append((toastBox = h('div', { class: 'toasts', attrs: { role: 'status', 'aria-live': 'polite' } })));
  const t = h('div', { class: `toast ${kind}` }, h('span', { text: message }));
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    t.remove();
    onClose?.();
  };
  if (action) t.append(h('button', { class: 'link-button', text: label, on: { click: () => (close(), action()) } }));
  toastBox.append(t);
  setTimeout(close, ms);
  return close;
}

function dialogHeader(title, dismiss) {
  return h(
    'header',
    {},
    h('h2', { text: title }),
    h(
      'button',
      { class: 'icon-button', title: '閉じる', attrs: { 'aria-label': '閉じる' }, on: { click: dismiss } },
      icon('close'),
    ),
  );
}

/** The dialog's buttons (see modal); each closes it once its work is done. */
function dialogFooter(buttons, close) {
  // While a button's work is under way the dialog takes no second click (a double click
  // would make two worlds).
  let busy = false;
  const click = async (b) => {
    if (busy) return;
    busy = true;
    let keep;
    try {
      keep = b.run ? (await b.run()) === false : false;
    } finally {
      busy = false;
    }
    if (!keep) close();
  };
  return h(
    'footer',
    {},
    buttons.map((b) => h('button', { class: b.kind || '', text: b.label, on: { click: () => click(b) } })),
  );
}

/**
 * Opens a modal dialog. `body` is a node; `buttons` are [{label, kind, run}] where `run`
 * returning false keeps the dialog open. Escape and the close button call `onClose`;
 * `onClosed` runs however the dialog closes. Returns {close, el}.
 */
export function modal({ title, body, buttons = [], wide = false, onClose, onClosed, className = '' }) {
  const previous = document.activeElement;
  const shade = h('div', { class: 'shade' });
  const box = h('div', {
    class: `dialog ${wide ? 'wide' : ''} ${className}`,
    attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
  });
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    shade.remove();
    document.removeEventListener('keydown', onKey, true);
    if (previous && previous.focus) previous.focus({ preventScroll: true });
    onClosed?.();
  };
  const dismiss = () => {
    close();
    onClose?.();
  };
  const onKey = (e) => {
    // Only the dialog on top hears Escape (a question asked from within a dialog).
    const shades = document.querySelectorAll('.shade');
    if (shades[shades.length - 1] !== shade) return;
    if (e.key === 'Escape' && !composing(e)) {
      e.preventDefault();
      e.stopPropagation();
      dismiss();
    }
  };
  box.append(dialogHeader(title, dismiss), h('div', { class: 'dialog-body' }, body));
  if (buttons.length) box.append(dialogFooter(buttons, close));
  shade.append(box);
  shade.addEventListener('mousedown', (e) => {
    if (e.target === shade) dismiss();
  });
  document.addEventListener('keydown', onKey, true);
  document.body.append(shade);
  const first = box.querySelector('input, textarea, footer button.primary, footer button');
  if (first) setTimeout(() => first.focus(), 0);
  return { close, el: box, body: box.querySelector('.dialog-body') };
}

/** Asks a yes/no question (Enter says yes, Escape no); resolves to true for yes. */
export function confirmDialog(title, text, okLabel = 'はい', danger = false) {
  return new Promise((resolve) => {
    const { el } = modal({
      title,
      body: h('p', { text }),
      onClose: () => resolve(false),
      buttons: [
        { label: 'やめる', run: () => resolve(false) },
        { label: okLabel, kind: danger ? 'danger' : 'primary', run: () => resolve(true) },
      ],
    });
    setTimeout(() => el.querySelector('footer button:last-child').focus(), 0);
  });
}
