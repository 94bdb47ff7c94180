// The application: lays out the window, opens worlds, and wires the map, the topic panel,
// saving and the tools together.

import * as api from './api.js';
import { isTypingTarget } from './dom.js';
import { editInPlace } from './title/rename.js';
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
import { loadCaps, aiText, showAiState } from './ai/how_to_enable.js';
import { worldListHooks, searchHooks, panelHooks, showSettings } from './app_hooks.js';
import { maybeIntro } from './tour.js';
import { AiBridge } from './ai_bridge.js';
import { testInterface } from './testing/test_interface.js';
import { toast } from './ui.js';
import { rememberWorld } from './last_world.js';
import * as media from './media.js';
import { firstLine } from './text.js';
import { dropUndoNotices } from './undo/notice.js';
import { loadErrorBox, isUnreadable } from './unreadable/load_error.js';
import { buildWindow } from './app/window.js';
import { pageKey } from './app/keys.js';
import { UndoSteps } from './app/undo_steps.js';
import { deleteSelection } from './app/delete.js';
import { LinkBar } from './app/link_bar.js';
import { watchLeaving, finish } from './app/leaving.js';
import { showSaveState } from './app/save_state.js';

class App {
  constructor() {
    this.world = 'main';
    this.doc = null;
    this.saver = null;
    this.caps = { known: false, ai: false, aiSource: null, demo: false, byok: false };
    this.devices = new OtherDevices(() => this.saver);
    this.clashes = new HeldClashes({
      saver: () => this.saver,
      current: (key) => this.doc.get(key),
      origin: (key) => this.devices.origin(key),
    });
    this.opening = 0;
    this.steps = new UndoSteps({
      doc: () => this.doc,
      view: () => this.view,
      endEdit: () => this.editor.active && this.editor.end('blur'),
      changed: () => this.updateUndo(),
    });
    this.layout();
  }

  layout() {
    const win = buildWindow({
      rename: () => this.rename(),
      undo: () => this.undo(),
      redo: () => this.redo(),
      addChild: () => this.addChild(),
      addSibling: () => this.addSibling(),
      startLink: () => this.links.start(),
      fold: () => this.view.primary && this.actions.toggleFold(this.view.primary),
      tidy: () => this.tidy(),
      zoom: (f) => this.view.zoomAt(this.view.width / 2, this.view.height / 2, f),
      fit: () => this.view.fit(),
    });
    Object.assign(this, win);
    this.view = new MapView(this.mapHost, {
      selected: (id) => this.selected(id),
      editTitle: (id) => this.editTitle(id),
      drop: (tops, set, dx, dy, target) => {
        const since = this.doc.lastStep;
        const moved = target ? this.actions.reparent(tops, target) : (this.actions.drop(tops, set, dx, dy), 0);
        if (target && moved) this.undoToast(`${moved} 件のトピックを移しました`, since);
      },
      link: (a, b) => {
        this.links.endHint();
        if (b) this.view.selectLink(this.actions.addLink(a, b));
      },
      linkSelected: (i) => this.links.show(i),
      dblEmpty: (p) => this.addAt(p),
      viewChanged: () => this.viewMoved(),
      commitEdit: () => this.editor.active && this.editor.end('blur'),
    });
    this.actions = new MapActions(this.view);
    this.editor = new TitleEditor(
      this.view,
      (kind, id) => this.editEnded(kind, id),
      (id, base, mine) => this.saver.clash(nodeKey(id), base, mine),
    );
    this.panel = new TopicPanel(this.panelHost, panelHooks(this));
    this.worlds = new WorldList(this.side, worldListHooks(this));
    this.search = new SearchBox(this.searchHost, searchHooks(this));
    this.ai = new AiBridge(this, this.memoSlot);

    this.links = new LinkBar(this.linkBar, {
      view: () => this.view,
      actions: () => this.actions,
      doc: () => this.doc,
      deleteSelection: () => this.deleteSelection(),
    });
    document.addEventListener('keydown', (e) => pageKey(e, this.keyHooks()));
    this.mapHost.addEventListener('paste', (e) => this.pasteOnMap(e));
    this.mapHost.addEventListener('dragover', (e) => e.preventDefault());
    this.mapHost.addEventListener('drop', (e) => this.dropOnMap(e));
    watchLeaving({ saver: () => this.saver, keepTyping: () => this.keepTyping() });
    // A key stored or a tool installed meanwhile: what AI can do is asked again.
    window.addEventListener('focus', () => this.doc && this.refreshCaps());
  }

  async refreshCaps() {
    const caps = await loadCaps();
    if (JSON.stringify(caps) === JSON.stringify(this.caps)) return;
    this.caps = caps;
    this.capsChanged();
  }

  /** See app/leaving.js. */
  finish() {
    return finish({ saver: () => this.saver, keepTyping: () => this.keepTyping() });
  }

  /** Makes text still being typed (a title on the map, a post being edited) a change. */
  keepTyping() {
    this.editor.end('blur');
    this.panel.commitPostEdit();
    this.renaming?.(true);
  }

  /** Opens the last world, whose answer `reply` (a promise) was asked for before the layout. */
  async start(last, reply) {
    warmFonts(this.view.ctx);
    // When nothing opens, もう一度 starts again: the last world, then the list and the rest.
    const retry = () => this.start(last);
    let ok = await this.open(last, { quiet: true, reply, retry });
    if (!ok && last !== 'main') {
      ok = await this.open('main', { retry });
      if (ok) toast('前回の世界を開けなかったので、最初の世界を開きました。', { kind: 'warn', ms: 6000 });
    }
    if (!ok) return;
    // What AI can do is only needed for buttons: it waits until the world is open.
    this.refreshCaps();
    // The list reads every world on the back end: it waits until the map's first frame is on
    // screen rather than compete with it.
    requestAnimationFrame(() => requestAnimationFrame(() => this.stillThere()));
  }

  /**
   * Opens a world; resolves to false when it could not be read. When another world is asked
   * for meanwhile, the later request wins and this one ends (resolving to true: nothing failed).
   */
  async open(id, { quiet = false, reply: asked = null, retry = () => this.open(id) } = {}) {
    const turn = ++this.opening;
    // Text still being typed belongs to the world that is open now (and is sent with the rest).
    this.keepTyping();
    if (this.saver) {
      await this.saver.settle(4000);
      this.worlds.leaving();
      if (this.saver.unsaved) toast('保存できていない変更は、この世界を次に開いたときに送り直します。', { ms: 6000 });
    }
    const reply = (await (asked || api.getDocument('/api/data', id))).expect(api.isRecord);
    if (turn !== this.opening) return true;
    performance.mark('vantorel:world-received');
    // What was begun while the world was on its way also belongs to the old world: its saver
    // stashes it for the next opening of that world.
    this.keepTyping();
    if (!reply.ok) {
      if (!quiet || !this.doc) this.showLoadError(reply, retry);
      return false;
    }
    this.saver?.close();
    this.clashes.close();
    dropUndoNotices();
    if (this.doc) this.steps.keep(this.world, this.doc);
    // What was searched for belongs to the world it was typed in.
    if (id !== this.world) this.search.reset();
    this.world = id;
    api.setWorld(id);
    rememberWorld(id);
    const rev = Number.isInteger(reply.body.rev) ? reply.body.rev : 0;
    this.doc = new WorldDoc(reply.body);
    this.saver = new Saver(this.doc, id, rev, {
      state: (s, d) => this.showState(s, d),
      conflicts: (list) => this.clashes.add(list),
      remote: () => this.remoteChanged(),
      missing: async () => !(await this.stillThere()),
      heard: (answer, fetched) => this.devices.heard(answer, fetched),
    });
    this.doc.onChange((e) => this.changed(e));
    this.editor.end('cancel');
    performance.mark('vantorel:world-indexed');
    this.view.setDoc(this.doc, this.savedView(id));
    this.panel.show(null);
    this.links.hide();
    const stash = readStash(id);
    if (stash && stash.length) {
      this.saver.restore(stash);
      toast('前回保存できなかった変更を送り直しています。');
    }
    this.steps.restore(id, this.doc);
    this.renderTitle();
    this.updateUndo();
    this.saver.show();
    this.worlds.render();
    document.querySelector('.load-error')?.remove();
    maybeIntro(id, this.doc);
    this.ai.notify('doc');
    return true;
  }

  /**
   * Reads the list of worlds, and tells whether the open world is on it. The back end answers
   * a world without a file as a new, empty one: a world that another window moved to the trash
   * (or a remembered one moved there since) would be shown empty and recreated by the next
   * save. Such a world is left unsaved (its stash keeps what was typed) for the first world.
   */
  async stillThere() {
    await this.worlds.load();
    if (!this.worlds.available || this.world === 'main' || this.worlds.items.some((w) => w.id === this.world))
      return true;
    this.saver.close();
    toast('この世界はゴミ箱へ移されていたので、最初の世界を開きました。ゴミ箱から元に戻せます。', {
      kind: 'warn',
      ms: 8000,
    });
    await this.open('main');
    return false;
  }

  showLoadError(reply, retry) {
    document.querySelector('.load-error')?.remove();
    const history = (id) => this.worlds.showHistory(id, { unreadable: true });
    const back = this.doc ? () => document.querySelector('.load-error')?.remove() : null;
    this.mapHost.append(loadErrorBox(reply, { retry, history, back }));
    // The other worlds stay within reach.
    if (isUnreadable(reply)) this.worlds.load();
  }

  worldName() {
    return this.doc ? this.doc.name : '';
  }
  topicCount() {
    return this.doc ? this.doc.topicCount : 0;
  }

  renderTitle() {
    const name = this.worldName();
    this.nameButton.textContent = name || '（名前なし）';
    document.title = `${name || '名前なし'} — Vantorel`;
  }

  /** Renames the open world in place in the top bar; the name goes to that world only. */
  rename() {
    if (!this.doc) return;
    const doc = this.doc;
    const was = this.worldName();
    this.renaming = editInPlace(this.nameButton, was, (typed) => {
      this.renaming = null;
      // Left as it was, the box changes nothing (not even a rename made meanwhile elsewhere).
      if (typed && typed !== was) doc.setMeta('name', typed, { label: '世界の名前' });
      this.renderTitle();
    });
  }

  // ---- reacting to changes ----

  changed(e) {
    if (e.structural) this.view.reindex();
    else this.view.invalidate();
    if (e.source === 'local') this.actions.changed(e.changes);
    this.view.draw();
    this.editor.place();
    this.panel.show(this.view.primary);
    if (e.changes.some((c) => c.key === 'm:name') || e.source === 'remote') this.renderTitle();
    this.updateUndo();
    this.ai.renderTopicArea();
    this.ai.notify('doc');
    clearTimeout(this.listTimer);
    this.listTimer = setTimeout(() => this.worlds.render(), 300);
    // A link is selected by its place in the list: when the list changed by other means than
    // this page's own edit (an undo, another window), the same link is looked up again.
    const linksChange = e.source !== 'local' && e.changes.find((c) => c.key === 'm:links');
    if (this.view.selectedLink >= 0 && (e.source === 'remote' || linksChange)) {
      const was =
        linksChange && Array.isArray(linksChange.before)
          ? JSON.stringify(linksChange.before[this.view.selectedLink])
          : null;
      const i = was ? this.doc.links.findIndex((l) => JSON.stringify(l) === was) : -1;
      this.view.selectLink(i, true);
      if (i < 0) this.links.hide();
    }
    if (this.view.selectedLink >= 0) this.links.show(this.view.selectedLink);
  }

  remoteChanged() {
    this.view.boxes.clear();
    this.view.invalidate();
    // Moves in two windows can close a circle of parents (each put one topic under the other);
    // the topic the map shows under the root is stored there, by every window alike.
    const loose = this.doc.circles;
    if (!loose.length) return;
    this.doc.apply(
      loose.map((id) => [nodeKey(id), { ...this.doc.node(id), parent: 'root', updated: Date.now() }]),
      { label: '親子の輪をほどく' },
    );
    toast(
      `ほかの画面での移動と重なって親子が輪になったので、「${firstLine(this.doc.node(loose[0]).title) || '（無題）'}」を一番上に移しました。`,
      { kind: 'warn', ms: 6000 },
    );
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

  savedView(id) {
    try {
      return JSON.parse(localStorage.getItem(`vantorel.view.${id}`) || 'null');
    } catch {
      return null;
    }
  }

  viewMoved() {
    this.editor.place();
    clearTimeout(this.viewTimer);
    this.viewTimer = setTimeout(() => {
      try {
        localStorage.setItem(`vantorel.view.${this.world}`, JSON.stringify(this.view.view()));
      } catch {}
    }, 400);
  }

  capsChanged() {
    document.body.classList.toggle('ai-on', !!this.caps.ai);
    this.side.title = aiText(this.caps);
    showAiState(this.caps);
    this.ai.notify('caps');
    this.ai.renderTopicArea();
  }

  // ---- selection and editing ----

  selected(id) {
    this.panel.show(id);
    this.ai.renderTopicArea();
    this.ai.notify('select');
    if (this.view.selectedLink < 0) this.links.hide();
  }

  focusMap() {
    this.mapHost.focus({ preventScroll: true });
  }

  /** Shows a topic: unfolds what hides it, selects it and brings it into view. */
  jump(id, { keepFocus = false } = {}) {
    if (!this.doc.node(id)) return;
    this.actions.unfoldTo(id);
    this.view.select([id]);
    this.view.centerOn(id);
    if (!keepFocus) this.focusMap();
  }

  editTitle(id) {
    this.view.select([id]);
    this.view.reveal(id);
    this.editor.start(id);
  }

  editEnded(kind, id) {
    if (kind === 'tab' && this.doc.node(id)) this.newTopic(this.actions.addChild(id));
  }

  newTopic(id) {
    if (!id) return;
    this.view.select([id]);
    this.view.reveal(id);
    this.editor.start(id, { fresh: true });
  }

  addChild() {
    this.newTopic(this.actions.addChild(this.view.primary || 'root'));
  }

  addSibling() {
    this.newTopic(this.actions.addSibling(this.view.primary || 'root'));
  }

  addAt(p) {
    const id = this.doc.addNode(this.view.primary || 'root', { x: Math.round(p.x), y: Math.round(p.y) });
    this.newTopic(id);
  }

  tidy() {
    const id = this.view.primary || 'root';
    const since = this.doc.lastStep;
    this.actions.tidy(id);
    this.undoToast('整えました', since);
  }

  deleteSelection() {
    const { view, actions } = this;
    return deleteSelection({ view, actions, doc: () => this.doc, note: (text, since) => this.undoToast(text, since) });
  }

  /** See UndoSteps.note. */
  undoToast(text, since, undone) {
    this.steps.note(text, since, undone);
  }

  undo() {
    this.steps.undo();
  }

  redo() {
    this.steps.redo();
  }

  // ---- keys ----

  keyHooks() {
    return {
      doc: () => this.doc,
      view: () => this.view,
      mapHost: this.mapHost,
      focusSearch: () => this.search.focus(),
      undo: () => this.undo(),
      redo: () => this.redo(),
      addChild: () => this.addChild(),
      addSibling: () => this.addSibling(),
      editTitle: (id) => this.editTitle(id),
      deleteSelection: () => this.deleteSelection(),
      toggleFold: (id) => this.actions.toggleFold(id),
      startLink: () => this.links.start(),
      escape: () => {
        this.links.cancel();
        this.view.select([]);
      },
    };
  }

  // ---- pictures on the map ----

  pasteOnMap(e) {
    if (isTypingTarget(e.target) || !this.view.primary) return;
    const f = media.pictureIn(e.clipboardData);
    if (!f) return;
    e.preventDefault();
    this.panel.show(this.view.primary);
    this.panel.usePicture(f, 'topic');
  }

  dropOnMap(e) {
    const f = media.pictureIn(e.dataTransfer);
    if (!f) return;
    e.preventDefault();
    const r = this.mapHost.getBoundingClientRect();
    const id = this.view.pick(e.clientX - r.left, e.clientY - r.top) || this.view.primary;
    if (!id) return toast('画像を付けるトピックの上に落としてください');
    this.view.select([id]);
    this.panel.usePicture(f, 'topic');
  }

  settings() {
    showSettings(this);
  }

  showIntro(force) {
    maybeIntro(this.world, this.doc, force);
  }
}

// The head of the page has asked for the last world already (first.js).
const { world: last, sent } = window.vantorelFirst;
const app = new App();
window.vantorelTest = testInterface(app);
window.vantorelFinish = () => app.finish();
app.start(last, api.read(sent, { document: true }));
