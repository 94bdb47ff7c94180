// The way to the kept states of a world, from the world list and the settings.

import { openHistory } from './view.js';

/**
 * Opens the kept states of world `id` (opened first when it is not the open one). `hooks`: as
 * openHistory takes them.
 */
export async function showHistory(hooks, id = hooks.world()) {
  if (id !== hooks.world() && !(await hooks.open(id))) return;
  await openHistory(hooks);
}
