// The page as the AI features see it: a narrow hooks object over the application, and the
// watchers that hear what changed. The only module that reaches into the application for them.

import { showSettings } from './app_hooks.js';
import { memoBoxBuilder, topicAreaBuilder, worldToolList } from './ai_slots.js';
import './ai/index.js';

export class AiBridge {
  /** `app`: the application; `memoSlot`: where the memo box goes. */
  constructor(app, memoSlot) {
    this.app = app;
    this.watchers = new Set();
    this.hooks = {
      doc: () => app.doc,
      world: () => app.world,
      caps: () => app.caps.value,
      actions: () => app.actions,
      selected: () => app.view.primary,
      shown: (id) => app.panel.id === id && !!app.doc?.node(id),
      jump: (id) => app.edits.jump(id),
      selectMany: (ids) => {
        for (const id of ids) app.actions.unfoldTo(id);
        app.view.select(ids);
        if (ids.length) app.view.centerOn(ids[0]);
        app.focusMap();
      },
      showPost: (id, post) => {
        app.edits.jump(id, { keepFocus: true });
        app.panel.showPost(post);
      },
      flush: () => (app.saver ? app.saver.settle(4000) : Promise.resolve(true)),
      unsaved: () => !!app.saver?.unsaved,
      applied: (text, since, undone) => app.steps.note(text, since, undone),
      openSettings: () => showSettings(app, { focus: 'ai' }),
      openWorld: (id) => app.open(id),
      watch: (fn) => (this.watchers.add(fn), () => this.watchers.delete(fn)),
    };
    memoSlot.hidden = !memoBoxBuilder();
    memoBoxBuilder()?.(memoSlot, this.hooks);
    for (const tool of worldToolList()) tool.start?.(this.hooks);
  }

  /** Tells the AI features what changed: the world ("doc"), what AI can do ("caps"), the selection ("select"). */
  notify(what) {
    for (const fn of this.watchers) fn(what);
  }

  /** Draws the panel's AI area for the topic it shows. */
  renderTopicArea() {
    const { panel, doc } = this.app;
    topicAreaBuilder()?.(panel.aiArea, panel.id && doc?.node(panel.id) ? panel.id : null, this.hooks);
  }
}
