// The way to the kept states of a world, from the world list and the settings: the history
// view's narrow hooks over the application.

import { openHistory } from './view.js';

/** Opens the kept states of world `id` (opened first when it is not the open one). */
export async function showHistory(app, id = app.world) {
  if (id !== app.world && !(await app.open(id))) return;
  await openHistory({
    world: () => app.world,
    worldName: () => app.worldName(),
    doc: () => app.doc,
    open: (other) => app.open(other),
    reloadWorlds: () => app.worlds.load(),
    undoToast: (text, since) => app.undoToast(text, since),
  });
}
