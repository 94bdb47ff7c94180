// The application: builds the window and its parts (the map, the topic panel, the side list,
// the search, the AI features, and the application's own parts in app/) and connects them.
// It holds the open world, its document and its saver.

import * as api from './api.js';
import { WorldDoc, nodeKey } from './doc.js';
import { Saver, readStash } from './saver.js';
import { MapView } from './map/view.js';
import { warmFonts } from './map/geometry.js';
import { MapActions } from './map/actions.js';
import { TitleEditor } from './map/editor.js';
import { TopicPanel } from './panel.js';
import { WorldList } from './worlds.js';
import { SearchBox } from './search.js';
import { HeldClashes } from './conflict.js';
import { OtherDevices } from './devices/outside.js';
import { worldListHooks, searchHooks, panelHooks } from './app_hooks.js';
import { maybeIntro } from './tour.js';
import { AiBridge } from './ai_bridge.js';
import { testInterface } from './testing/test_interface.js';
import { toast } from './ui.js';
import { rememberWorld } from './last_world.js';
import { dropUndoNotices } from './undo/notice.js';
import { buildWindow } from './app/window.js';
import { pageKey } from './app/keys.js';
import { UndoSteps } from './app/undo_steps.js';
import { deleteSelection } from './app/delete.js';
import { LinkBar } from './app/link_bar.js';
import { watchLeaving, finish } from './app/leaving.js';
import { showSaveState } from './app/save_state.js';
import { WorldTitle } from './app/world_title.js';
import { savedView, keepView } from './app/view_memory.js';
import { watchPictures } from './app/map_pictures.js';
import { untieCircles } from './app/circles.js';
import { TopicEdits } from './app/topic_edits.js';
import { Opening } from './app/opening.js';
import { AiCaps } from './app/caps.js';

class App {
  constructor() {
    this.world = 'main';
    this.doc = null;
    this.saver = null;
    this.devices = new OtherDevices(() => this.saver);
    this.clashes = new HeldClashes({
      saver: () => this.saver,
      current: (key) => this.doc.get(key),
      origin: (key) => this.devices.origin(key),
    });
    this.steps = new UndoSteps({
      doc: () => this.doc,
      view: () => this.view,
      endEdit: () => this.editor.active && this.editor.end('blur'),
      changed: () => this.updateUndo(),
    });
    this.layout();
  }

  layout() {
    Object.assign(this, buildWindow(this.windowActs()));
    this.title = new WorldTitle(this.nameButton, () => this.doc);
    this.caps = new AiCaps(this.side, () => {
      this.ai.notify('caps');
      this.ai.renderTopicArea();
    });
    this.view = new MapView(this.mapHost, this.mapHooks());
    this.actions = new MapActions(this.view);
    this.editor = new TitleEditor(
      this.view,
      (kind, id) => this.edits.editEnded(kind, id),
      (id, base, mine) => this.saver.clash(nodeKey(id), base, mine),
    );
    const { view, actions, editor } = this;
    const doc = () => this.doc;
    const note = (text, since) => this.steps.note(text, since);
    this.edits = new TopicEdits({ view, actions, editor, doc, note, focusMap: () => this.focusMap() });
    this.links = new LinkBar(this.linkBar, {
      view: () => view,
      actions: () => actions,
      doc,
      deleteSelection: () => this.deleteSelection(),
    });
    this.panel = new TopicPanel(this.panelHost, panelHooks(this));
    this.worlds = new WorldList(this.side, worldListHooks(this));
    this.search = new SearchBox(this.searchHost, searchHooks(this));
    this.ai = new AiBridge(this, this.memoSlot);
    this.opening = new Opening(this.openingHooks());
    this.listen();
  }

  /** What the buttons of the top bar do. */
  windowActs() {
    return {
      rename: () => this.title.rename(),
      undo: () => this.steps.undo(),
      redo: () => this.steps.redo(),
      addChild: () => this.edits.addChild(),
      addSibling: () => this.edits.addSibling(),
      startLink: () => this.links.start(),
      fold: () => this.view.primary && this.actions.toggleFold(this.view.primary),
      tidy: () => this.edits.tidy(),
      zoom: (f) => this.view.zoomAt(this.view.width / 2, this.view.height / 2, f),
      fit: () => this.view.fit(),
    };
  }

  /** What the map asks of the application (see MapView). */
  mapHooks() {
    return {
      selected: (id) => this.selected(id),
      editTitle: (id) => this.edits.editTitle(id),
      drop: (tops, set, dx, dy, target) => {
        const since = this.doc.lastStep;
        const moved = target ? this.actions.reparent(tops, target) : (this.actions.drop(tops, set, dx, dy), 0);
        if (target && moved) this.steps.note(`${moved} 件のトピックを移しました`, since);
      },
      link: (a, b) => {
        this.links.endHint();
        if (b) this.view.selectLink(this.actions.addLink(a, b));
      },
      linkSelected: (i) => this.links.show(i),
      dblEmpty: (p) => this.edits.addAt(p),
      viewChanged: () => {
        this.editor.place();
        keepView(this.world, this.view);
      },
      commitEdit: () => this.editor.active && this.editor.end('blur'),
    };
  }

  openingHooks() {
    return {
      doc: () => this.doc,
      saver: () => this.saver,
      world: () => this.world,
      worlds: () => this.worlds,
      keepTyping: () => this.keepTyping(),
      show: (id, data) => this.show(id, data),
      started: () => {
        // What AI can do is only needed for buttons: it waits until the world is open.
        this.caps.refresh();
        // The list reads every world on the back end: it waits until the map's first frame is
        // on screen rather than compete with it.
        requestAnimationFrame(() => requestAnimationFrame(() => this.opening.stillThere()));
      },
      mapHost: this.mapHost,
    };
  }

  listen() {
    document.addEventListener('keydown', (e) => pageKey(e, this.keyHooks()));
    watchPictures(this.mapHost, { view: () => this.view, panel: () => this.panel });
    watchLeaving({ saver: () => this.saver, keepTyping: () => this.keepTyping() });
    // A key stored or a tool installed meanwhile: what AI can do is asked again.
    window.addEventListener('focus', () => this.doc && this.caps.refresh());
  }

  /** See app/leaving.js. */
  finish() {
    return finish({ saver: () => this.saver, keepTyping: () => this.keepTyping() });
  }

  /** Makes text still being typed (a title on the map, a post being edited) a change. */
  keepTyping() {
    this.editor.end('blur');
    this.panel.commitPostEdit();
    this.title.keepTyping();
  }

  /** Opens the last world, whose answer `reply` (a promise) was asked for before the layout. */
  start(last, reply) {
    warmFonts(this.view.ctx);
    return this.opening.start(last, reply);
  }

  /** See app/opening.js. */
  open(id, options) {
    return this.opening.open(id, options);
  }

  /** Makes `data` (world `id`, as the back end sent it) the open world. */
  show(id, data) {
    this.saver?.close();
    this.clashes.close();
    dropUndoNotices();
    if (this.doc) this.steps.keep(this.world, this.doc);
    // What was searched for belongs to the world it was typed in.
    if (id !== this.world) this.search.reset();
    this.world = id;
    rememberWorld(id);
    this.doc = new WorldDoc(data);
    this.saver = new Saver(this.doc, id, Number.isInteger(data.rev) ? data.rev : 0, {
      state: (s, d) => this.showState(s, d),
      conflicts: (list) => this.clashes.add(list),
      remote: () => this.remoteChanged(),
      missing: async () => !(await this.opening.stillThere()),
      heard: (answer, fetched) => this.devices.heard(answer, fetched),
    });
    this.doc.onChange((e) => this.changed(e));
    this.editor.end('cancel');
    performance.mark('vantorel:world-indexed');
    this.view.setDoc(this.doc, savedView(id));
    this.panel.show(null);
    this.links.hide();
    const stash = readStash(id);
    if (stash?.length) {
      this.saver.restore(stash);
      toast('前回保存できなかった変更を送り直しています。');
    }
    this.steps.restore(id, this.doc);
    this.title.render();
    this.updateUndo();
    this.saver.show();
    this.worlds.render();
    maybeIntro(id, this.doc);
    this.ai.notify('doc');
  }

  changed(e) {
    if (e.structural) this.view.reindex();
    else this.view.invalidate();
    if (e.source === 'local') this.actions.changed(e.changes);
    this.view.draw();
    this.editor.place();
    this.panel.show(this.view.primary);
    if (e.changes.some((c) => c.key === 'm:name') || e.source === 'remote') this.title.render();
    this.updateUndo();
    this.ai.renderTopicArea();
    this.ai.notify('doc');
    clearTimeout(this.listTimer);
    this.listTimer = setTimeout(() => this.worlds.render(), 300);
    this.links.follow(e);
  }

  remoteChanged() {
    this.view.boxes.clear();
    this.view.invalidate();
    untieCircles(this.doc);
  }

  updateUndo() {
    this.undoButton.disabled = !this.doc?.canUndo();
    this.redoButton.disabled = !this.doc?.canRedo();
  }

  showState(state, detail) {
    showSaveState(this.saveState, state, detail, {
      // The side list says when the open world last changed.
      stored: () => this.worlds.render(),
      retry: () => this.saver.flush(),
      clashesShown: () => !!this.clashes.dialog,
      showClashes: () => this.clashes.open(),
    });
  }

  selected(id) {
    this.panel.show(id);
    this.ai.renderTopicArea();
    this.ai.notify('select');
    if (this.view.selectedLink < 0) this.links.hide();
  }

  focusMap() {
    this.mapHost.focus({ preventScroll: true });
  }

  deleteSelection() {
    const { view, actions, steps } = this;
    return deleteSelection({ view, actions, doc: () => this.doc, note: (text, since) => steps.note(text, since) });
  }

  keyHooks() {
    return {
      doc: () => this.doc,
      view: () => this.view,
      mapHost: this.mapHost,
      focusSearch: () => this.search.focus(),
      undo: () => this.steps.undo(),
      redo: () => this.steps.redo(),
      addChild: () => this.edits.addChild(),
      addSibling: () => this.edits.addSibling(),
      editTitle: (id) => this.edits.editTitle(id),
      deleteSelection: () => this.deleteSelection(),
      toggleFold: (id) => this.actions.toggleFold(id),
      startLink: () => this.links.start(),
      escape: () => {
        this.links.cancel();
        this.view.select([]);
      },
    };
  }
}

// The head of the page has asked for the last world already (first.js).
const { world: last, sent } = window.vantorelFirst;
const app = new App();
window.vantorelTest = testInterface(app);
window.vantorelFinish = () => app.finish();
app.start(last, api.read(sent, { document: true }));
