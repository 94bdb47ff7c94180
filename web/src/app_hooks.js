// The application as the side list, the search box, the topic panel, the settings and the
// history view see it: one narrow hooks object each. With the AI bridge, the only module that
// reaches into the application for them.

import { openSettings } from './settings.js';
import { maybeIntro } from './tour.js';

/** What the kept-states view needs: the open world and its document, opening, notices. */
export function historyHooks(app) {
  return {
    world: () => app.world,
    worldName: () => app.title.name(),
    doc: () => app.doc,
    open: (id) => app.open(id),
    reloadWorlds: () => app.worlds.load(),
    undoToast: (text, since) => app.steps.note(text, since),
  };
}

/** What the side list of worlds needs. */
export function worldListHooks(app) {
  return {
    world: () => app.world,
    worldName: () => app.title.name(),
    topicCount: () => app.doc?.topicCount ?? 0,
    savedAt: () => app.saver?.savedAt || 0,
    unsaved: () => !!app.saver?.unsaved,
    open: (id) => app.open(id),
    rename: () => app.rename(),
    focusMap: () => app.focusMap(),
    settings: () => showSettings(app),
    runTool: (tool) => tool.run(app.ai.hooks),
    history: historyHooks(app),
  };
}

/** What the search box needs: the open world to search, the way to a found topic in any world. */
export function searchHooks(app) {
  return {
    doc: () => app.doc,
    world: () => app.world,
    worldName: () => app.title.name(),
    jump: (id, options) => app.edits.jump(id, options),
    openAt: async (world, id) => {
      if ((await app.open(world)) && app.world === world) app.edits.jump(id);
    },
    focusMap: () => app.focusMap(),
  };
}

/** What the topic panel needs: the open world and its document, the way to a topic, notices. */
export function panelHooks(app) {
  return {
    world: () => app.world,
    doc: () => app.doc,
    jump: (id) => app.edits.jump(id),
    focusMap: () => app.focusMap(),
    undoToast: (text, since) => app.steps.note(text, since),
  };
}

/** What the settings need: the open world, what AI can do, the introduction, the kept states. */
export function settingsHooks(app) {
  return {
    world: () => app.world,
    caps: () => app.caps.value,
    setCaps: (caps) => app.caps.set(caps),
    refreshCaps: () => app.caps.refresh(),
    showIntro: () => maybeIntro(app.world, app.doc, true),
    history: historyHooks(app),
  };
}

/** Opens the settings (`focus` "ai" goes straight to the API key). */
export const showSettings = (app, options) => openSettings(settingsHooks(app), options);
