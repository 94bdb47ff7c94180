// The way to the kept states of a world, from the world list and the settings.

import { openHistory } from './view.js';

/**
 * Opens the kept states of world `id` (opened first when it is not the open one). A world whose
 * file cannot be read (`unreadable`, as the list or the back end said) is not opened: its states
 * are shown on their own, named by `name`. `hooks`: as openHistory takes them.
 */
export async function showHistory(hooks, id = hooks.world(), { unreadable = false, name = '' } = {}) {
  if (unreadable) return openHistory(hooks, { world: id, name });
  if (id !== hooks.world() && !(await hooks.open(id))) return;
  await openHistory(hooks);
}
