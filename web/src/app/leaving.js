// Leaving the page or closing the window: text still being typed becomes a change, what is
// pending is sent, and what could not be stored stays in the browser's storage for the next
// start.

/**
 * Watches the page being left or shown again. `hooks`: saver() (the open world's, or null),
 * keepTyping() (makes text being typed a change).
 */
export function watchLeaving(hooks) {
  window.addEventListener('beforeunload', (e) => {
    // Text still being typed counts as a change.
    hooks.keepTyping();
    const saver = hooks.saver();
    if (saver && saver.unsaved) {
      saver.stash();
      e.preventDefault();
      e.returnValue = '';
    }
  });
  window.addEventListener('pagehide', () => hooks.saver()?.stash());
  document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && hooks.saver()?.poll());
}

/**
 * The desktop window asks this before it closes (and when the session ends): text being
 * typed becomes a change and what is pending is sent; what could not be stored stays in the
 * browser's storage for the next start. Resolves to true once the back end holds everything.
 */
export async function finish(hooks) {
  hooks.keepTyping();
  const saver = hooks.saver();
  if (!saver) return true;
  const stored = await saver.settle(4500, { giveUp: true });
  saver.stash();
  return stored;
}
