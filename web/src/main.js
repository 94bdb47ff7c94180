// The application: lays out the window, opens worlds, and wires the map, the topic panel,
// saving and the tools together.

import * as api from './api.js';
import { h, clear, isTypingTarget } from './dom.js';
import { icon } from './icons.js';
import { composing } from './ime.js';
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
import { toast, confirmDialog } from './ui.js';
import { rememberWorld } from './last_world.js';
import * as media from './media.js';
import { firstLine, num } from './text.js';
import { showStep } from './undo/shown.js';
import { undoNotice, dropUndoNotices } from './undo/notice.js';
import { loadErrorBox, isUnreadable } from './unreadable/load_error.js';

const STATE_TEXT = {
  saved: '保存済み',
  saving: '保存中…',
  offline: '保存できていません',
  error: '保存できていません',
  conflict: '重なった変更があります',
};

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
    // The undo history of each world opened in this page, kept while another one is open.
    this.histories = new Map();
    // What to do besides, when a step is taken back (by any undo): see undoToast.
    this.onUndo = new WeakMap();
    this.layout();
  }

  layout() {
    this.side = h('aside', { class: 'side', attrs: { 'aria-label': '世界' } });
    this.mapHost = h('div', {
      class: 'map',
      tabIndex: 0,
      attrs: { 'aria-label': '地図（矢印で移動、Tab で子トピック、Enter で隣のトピック）' },
    });
    this.panelHost = h('aside', { class: 'panel', attrs: { 'aria-label': 'トピック' } });
    this.nameButton = h('button', { class: 'world-title', title: '名前を変える', on: { click: () => this.rename() } });
    this.stateText = h('span', { class: 'state-text' });
    this.stateButton = h('button', { class: 'link-button', hidden: true });
    this.saveState = h(
      'div',
      { class: 'save-state', dataset: { state: 'saved' }, attrs: { role: 'status', 'aria-live': 'polite' } },
      h('span', { class: 'dot' }),
      this.stateText,
      this.stateButton,
    );
    this.undoButton = this.tool('undo', '元に戻す（Ctrl+Z）', () => this.undo());
    this.redoButton = this.tool('redo', 'やり直す（Ctrl+Shift+Z）', () => this.redo());
    const searchHost = h('div', { class: 'search-host' });
    this.topbar = h(
      'header',
      { class: 'topbar' },
      h(
        'button',
        {
          class: 'icon-button side-toggle',
          title: '世界の一覧',
          attrs: { 'aria-label': '世界の一覧' },
          on: { click: () => document.body.classList.toggle('side-open') },
        },
        icon('menu'),
      ),
      this.nameButton,
      this.saveState,
      h('span', { class: 'grow' }),
      searchHost,
      h(
        'div',
        { class: 'tools' },
        this.undoButton,
        this.redoButton,
        h('span', { class: 'sep' }),
        this.tool('child', '子トピックを追加（Tab）', () => this.addChild()),
        this.tool('sibling', '隣にトピックを追加（Enter）', () => this.addSibling()),
        this.tool('link', 'つながりを引く（L）', () => this.startLink()),
        this.tool(
          'fold',
          '畳む・広げる（Space）',
          () => this.view.primary && this.actions.toggleFold(this.view.primary),
        ),
        this.tool('tidy', '選んだトピックの下を整える', () => this.tidy()),
        h('span', { class: 'sep' }),
        this.tool('zoomOut', '縮小（-）', () => this.view.zoomAt(this.view.width / 2, this.view.height / 2, 1 / 1.25)),
        this.tool('zoomIn', '拡大（+）', () => this.view.zoomAt(this.view.width / 2, this.view.height / 2, 1.25)),
        this.tool('fit', '全体を表示（0）', () => this.view.fit()),
      ),
    );
    this.linkBar = h('div', { class: 'link-bar', hidden: true });
    this.memoSlot = h('div', { class: 'memo-slot', hidden: true });
    this.stage = h('main', { class: 'stage' }, this.topbar, this.mapHost, this.memoSlot);
    document.body.append(h('div', { class: 'app' }, this.side, this.stage, this.panelHost));
    this.mapHost.append(this.linkBar);

    this.view = new MapView(this.mapHost, {
      selected: (id) => this.selected(id),
      editTitle: (id) => this.editTitle(id),
      drop: (tops, set, dx, dy, target) => {
        const since = this.doc.lastStep;
        const moved = target ? this.actions.reparent(tops, target) : (this.actions.drop(tops, set, dx, dy), 0);
        if (target && moved) this.undoToast(`${moved} 件のトピックを移しました`, since);
      },
      link: (a, b) => {
        this.linkHint?.();
        if (b) this.view.selectLink(this.actions.addLink(a, b));
      },
      linkSelected: (i) => this.showLinkBar(i),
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
    this.search = new SearchBox(searchHost, searchHooks(this));
    this.ai = new AiBridge(this, this.memoSlot);

    document.addEventListener('keydown', (e) => this.key(e));
    this.mapHost.addEventListener('paste', (e) => this.pasteOnMap(e));
    this.mapHost.addEventListener('dragover', (e) => e.preventDefault());
    this.mapHost.addEventListener('drop', (e) => this.dropOnMap(e));
    window.addEventListener('beforeunload', (e) => {
      // Text still being typed counts as a change.
      this.keepTyping();
      if (this.saver && this.saver.unsaved) {
        this.saver.stash();
        e.preventDefault();
        e.returnValue = '';
      }
    });
    window.addEventListener('pagehide', () => this.saver && this.saver.stash());
    document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && this.saver?.poll());
    // A key stored or a tool installed meanwhile: what AI can do is asked again.
    window.addEventListener('focus', () => this.doc && this.refreshCaps());
  }

  async refreshCaps() {
    const caps = await loadCaps();
    if (JSON.stringify(caps) === JSON.stringify(this.caps)) return;
    this.caps = caps;
    this.capsChanged();
  }

  tool(name, title, run) {
    return h('button', { class: 'icon-button', title, attrs: { 'aria-label': title }, on: { click: run } }, icon(name));
  }

  /**
   * The desktop window asks this before it closes (and when the session ends): text being
   * typed becomes a change and what is pending is sent; what could not be stored stays in the
   * browser's storage for the next start. Resolves to true once the back end holds everything.
   */
  async finish() {
    this.keepTyping();
    if (!this.saver) return true;
    const stored = await this.saver.settle(4500, { giveUp: true });
    this.saver.stash();
    return stored;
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
    if (this.doc) this.histories.set(this.world, { undo: this.doc.undoStack, redo: this.doc.redoStack });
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
    this.linkBar.hidden = true;
    const stash = readStash(id);
    if (stash && stash.length) {
      this.saver.restore(stash);
      toast('前回保存できなかった変更を送り直しています。');
    }
    if (this.histories.has(id)) this.doc.adopt(this.histories.get(id));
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
      if (i < 0) this.linkBar.hidden = true;
    }
    if (this.view.selectedLink >= 0) this.showLinkBar(this.view.selectedLink);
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
    // The side list says when the open world last changed: a save just stored changes it.
    if (state === 'saved' && this.saveState.dataset.state !== 'saved') this.worlds.render();
    this.saveState.dataset.state = state;
    // The back end's own reason (a full disk, say) is worth more than the general words.
    this.stateText.textContent = (state === 'error' && detail) || STATE_TEXT[state] || '';
    this.saveState.title = detail || '';
    const btn = this.stateButton;
    btn.hidden = true;
    btn.onclick = null;
    if (state === 'offline' || state === 'error') {
      btn.hidden = false;
      btn.textContent = '再試行';
      btn.onclick = () => this.saver.flush();
    } else if (state === 'conflict' && !this.clashes.dialog) {
      btn.hidden = false;
      btn.textContent = '確認する';
      btn.onclick = () => this.clashes.open();
    }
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
    if (this.view.selectedLink < 0) this.linkBar.hidden = true;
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

  async deleteSelection() {
    if (this.view.selectedLink >= 0) {
      this.actions.removeLink(this.view.selectedLink);
      this.view.selectLink(-1);
      return;
    }
    const ids = this.view.topSelected().filter((id) => id !== 'root');
    if (!ids.length) return;
    // Asked about first when more than the bare topics would go.
    const { topics, posts } = this.actions.reach(ids);
    if (topics > ids.length || posts) {
      const what = `${topics} 件のトピック${posts ? `と ${posts} 件のメモ` : ''}`;
      if (
        !(await confirmDialog(
          '削除しますか？',
          `${what}を削除します。あとから「元に戻す」で戻せます。`,
          '削除する',
          true,
        ))
      )
        return;
    }
    const next = this.actions.siblingAfter(ids);
    const doc = this.doc;
    const since = doc.lastStep;
    const n = doc.removeTopics(ids);
    this.view.select(next ? [next] : []);
    this.undoToast(`${n} 件のトピックを削除しました`, since);
  }

  /**
   * A note on a change just made (`since`: the last undo step before it), whose button takes
   * back that change while it is the last one (undo/notice.js); without a button when the
   * change made no step.
   * `undone` runs whenever that step is taken back, by the button or otherwise.
   */
  undoToast(text, since, undone) {
    const step = this.doc.lastStep;
    if (step === since) return toast(text);
    if (undone) this.onUndo.set(step, undone);
    const doc = this.doc;
    undoNotice(doc, step, text, () => doc === this.doc && this.undo());
  }

  startLink() {
    if (!this.view.primary) return toast('つながりの元になるトピックを選んでください');
    this.view.linkFrom = this.view.primary;
    // The hint stays until the link is drawn or given up.
    this.linkHint?.();
    this.linkHint = toast('つなぐ先のトピックをクリックしてください（Esc でやめる）', { ms: 120000 });
  }

  showLinkBar(i) {
    const l = this.doc.links[i];
    if (i < 0 || !l) {
      this.linkBar.hidden = true;
      return;
    }
    const name = (id) => `「${firstLine(this.doc.node(id)?.title) || '（無題）'}」`;
    clear(this.linkBar).append(
      h('span', { class: 'link-name', text: `つながり ${name(l.a)} ${l.kind === 'derive' ? '→' : '—'} ${name(l.b)}` }),
      h(
        'label',
        {},
        h('input', {
          type: 'checkbox',
          checked: l.kind === 'derive',
          on: { change: (e) => this.actions.setLinkKind(i, e.target.checked) },
        }),
        ' 派生（矢印）',
      ),
      h('button', { class: 'link-button', text: '向きを変える', on: { click: () => this.actions.flipLink(i) } }),
      h('button', { class: 'link-button danger', text: '削除', on: { click: () => this.deleteSelection() } }),
    );
    this.linkBar.hidden = false;
  }

  undo() {
    if (this.editor.active) this.editor.end('blur');
    const step = this.doc?.undo();
    this.historyDone(step, 'before', '元に戻しました', '元に戻せません');
    if (step && !step.refused) this.onUndo.get(step)?.();
  }

  redo() {
    this.historyDone(this.doc?.redo(), 'after', 'やり直しました', 'やり直せません');
  }

  /** Tells how an undo (`side` "before") or a redo ("after") went, and shows what it changed. */
  historyDone(step, side, done, refused) {
    if (!step) return;
    if (step.refused) {
      toast(`ほかの画面での変更と重なるため「${step.refused.label || '変更'}」は${refused}。`, {
        kind: 'warn',
        ms: 5000,
      });
      this.updateUndo();
      return;
    }
    toast(`${done}: ${step.label || '変更'}`, { ms: 1800 });
    showStep(this.view, step, side);
  }

  // ---- keys ----

  key(e) {
    if (composing(e)) return;
    const mod = e.ctrlKey || e.metaKey;
    const typing = isTypingTarget(e.target);
    if (mod && !e.altKey && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      return this.search.focus();
    }
    if (document.querySelector('.shade')) return;
    if (typing || !this.doc) return;
    if (mod && e.key.toLowerCase() === 'z') {
      e.preventDefault();
      return e.shiftKey ? this.redo() : this.undo();
    }
    if (mod && e.key.toLowerCase() === 'y') {
      e.preventDefault();
      return this.redo();
    }
    if (mod || e.altKey) return;
    // The map's own keys act only while the map (or nothing) has the focus, so that Tab,
    // Enter and Space keep their usual meaning on buttons and lists.
    if (e.target !== document.body && !this.mapHost.contains(e.target)) return;
    const v = this.view;
    const id = v.primary;
    const take = () => e.preventDefault();
    switch (e.key) {
      case 'Tab':
        take();
        return this.addChild();
      case 'Enter':
        take();
        return this.addSibling();
      case 'F2':
        take();
        return id && this.editTitle(id);
      case 'Delete':
      case 'Backspace':
        take();
        return this.deleteSelection();
      case ' ':
        take();
        return id && this.actions.toggleFold(id);
      case 'Escape':
        this.linkHint?.();
        v.linkFrom = null;
        v.selectLink(-1, true);
        this.linkBar.hidden = true;
        return v.select([]);
      case 'l':
      case 'L':
        take();
        return this.startLink();
    }
    if (id && e.key.startsWith('Arrow')) {
      take();
      const next = this.neighbour(id, e.key);
      if (next) {
        v.select(e.shiftKey ? [...v.selection, next] : [next], next);
        v.reveal(next);
      }
      return;
    }
    if (v.viewKey(e)) take();
  }

  /** The topic that an arrow key moves to from `id`. */
  neighbour(id, key) {
    const doc = this.doc;
    const y = (k) => num(doc.node(k).y);
    if (key === 'ArrowLeft') return doc.parentOf(id);
    if (key === 'ArrowRight') {
      const kids = doc.kids(id).filter((k) => !doc.hidden.has(k));
      if (!kids.length) return null;
      return kids.reduce((best, k) => (Math.abs(y(k) - y(id)) < Math.abs(y(best) - y(id)) ? k : best));
    }
    const p = doc.parentOf(id);
    if (!p) return null;
    const sibs = doc
      .kids(p)
      .filter((k) => !doc.hidden.has(k))
      .sort((a, b) => y(a) - y(b));
    const i = sibs.indexOf(id);
    return sibs[i + (key === 'ArrowDown' ? 1 : -1)] || null;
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
