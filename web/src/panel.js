// The topic panel: the selected topic's title, picture, video, AI results and its posts as a
// conversation, with a box to write the next post. Every text from the world is put in as
// text. Fields being typed into are never replaced under the user's hands.

import { h, clear, autoGrow } from './dom.js';
import { icon } from './icons.js';
import { composing, isSubmitEnter } from './ime.js';
import { nodeKey, findPost } from './doc.js';
import { asText, trimTitle } from './text.js';
import * as media from './media.js';
import { toast } from './ui.js';
import { readDraft, writeDraft } from './drafts.js';
import { renderPicture } from './panel/picture.js';
import { renderVideo } from './panel/video.js';
import { renderAiResults } from './panel/ai_results.js';
import { postView, postEditor } from './panel/post_view.js';

export class TopicPanel {
  /** `hooks`: world(), doc(), jump(id), focusMap(), undoToast(text, since) (see app_hooks.js). */
  constructor(host, hooks) {
    this.host = host;
    this.hooks = hooks;
    this.id = null;
    this.shownPosts = null;
    this.attach = null;
    this.by = 'me';
    this.uploading = 0; // pictures of the composer on their way
    this.build();
  }

  get doc() {
    return this.hooks.doc();
  }
  get node() {
    return this.id ? this.doc.node(this.id) : null;
  }

  build() {
    this.crumbs = h('nav', { class: 'crumbs', attrs: { 'aria-label': '場所' } });
    this.title = h('textarea', {
      class: 'panel-title',
      rows: 1,
      placeholder: 'トピックの名前',
      attrs: { 'aria-label': 'トピックの名前' },
      spellcheck: false,
      on: {
        input: () => this.titleTyped(),
        keydown: (e) => this.titleKey(e),
        compositionstart: () => (this.titleComposing = true),
        compositionend: () => (this.titleComposing = false),
      },
    });
    this.fitTitle = autoGrow(this.title, 200);
    this.picture = h('section', { class: 'picture' });
    this.video = h('section', { class: 'video' });
    this.aiResults = h('section', { class: 'ai-results' });
    this.aiArea = h('section', { class: 'ai-area', hidden: true, attrs: { 'aria-label': 'AI でできること' } });
    this.posts = h('ol', { class: 'posts', attrs: { 'aria-label': 'メモ' } });
    this.composer = this.buildComposer();
    // The breadcrumb and the title stay at the top while the rest scrolls, so that the topic
    // shown is named even when the panel opens scrolled to its latest post.
    this.head = h('header', { class: 'panel-head' }, this.crumbs, this.title);
    this.body = h('div', { class: 'panel-scroll' }, this.picture, this.video, this.aiResults, this.aiArea, this.posts);
    this.empty = h(
      'div',
      { class: 'panel-empty' },
      h('p', { text: 'トピックを選ぶと、ここにメモが表示されます。' }),
      h('p', { class: 'hint', text: 'Tab で子トピック、Enter で隣のトピック、ダブルクリックで名前を編集。' }),
    );
    clear(this.host).append(this.empty, this.head, this.body, this.composer);
    this.show(null);
  }

  /** The composer: the text of a new post, its picture, who writes it, and 追加. */
  buildComposer() {
    this.composerText = h('textarea', {
      class: 'composer-text',
      rows: 2,
      placeholder: 'メモを書く（Enter で追加・Shift+Enter で改行）',
      attrs: { 'aria-label': 'メモを書く' },
      on: { keydown: (e) => this.composerKey(e), paste: (e) => this.pasted(e, 'post'), input: () => this.keepDraft() },
    });
    this.fitComposer = autoGrow(this.composerText, 240);
    this.bySelect = h('select', {
      class: 'by',
      attrs: { 'aria-label': '書いた人' },
      on: { change: () => (this.by = this.bySelect.value) },
    });
    this.attachBox = h('div', { class: 'attach' });
    const fileInput = h('input', {
      type: 'file',
      accept: 'image/png,image/jpeg,image/gif,image/webp',
      hidden: true,
      on: { change: (e) => this.chosen(e, 'post') },
    });
    return h(
      'div',
      { class: 'composer', on: { dragover: (e) => e.preventDefault(), drop: (e) => this.dropped(e, 'post') } },
      this.attachBox,
      this.composerText,
      h(
        'div',
        { class: 'composer-row' },
        this.bySelect,
        h(
          'button',
          {
            class: 'icon-button',
            title: '画像を添える',
            attrs: { 'aria-label': '画像を添える' },
            on: { click: () => fileInput.click() },
          },
          icon('image'),
        ),
        fileInput,
        h('span', { class: 'grow' }),
        h('button', { class: 'primary send', on: { click: () => this.send() } }, icon('send', { size: 16 }), '追加'),
      ),
    );
  }

  /** Shows a topic (or the empty state for null). */
  show(id) {
    if (id !== this.id) {
      this.commitPostEdit();
      // The composer's text stays with its topic, and the new topic's comes back. The text of
      // a topic that is gone (deleted here or elsewhere) goes on to the next topic shown.
      const gone = this.draftOf && this.draftOf.world === this.hooks.world() && !this.doc.node(this.draftOf.id);
      if (gone) {
        this.carried = joinTexts(this.carried, this.composerText.value);
        writeDraft(this.draftOf.world, this.draftOf.id, '');
      } else this.keepDraft();
      this.draftOf = id ? { world: this.hooks.world(), id } : null;
      this.composerText.value = id ? joinTexts(readDraft(this.hooks.world(), id), this.carried) : '';
      if (id) this.carried = '';
      this.fitComposer();
      this.id = id;
      this.shownPosts = null;
      this.clearAttach();
      this.editing = null;
    }
    const n = this.node;
    this.host.classList.toggle('has-topic', !!n);
    this.empty.hidden = !!n;
    this.head.hidden = !n;
    this.body.hidden = !n;
    this.composer.hidden = !n;
    if (!n) return;
    this.refresh(true);
  }

  /** Brings the shown topic up to date after a change of the document. */
  refresh(force = false) {
    const n = this.node;
    if (!n) return this.show(null);
    this.renderCrumbs();
    const title = asText(n.title);
    // What is typed into the box is in the document at once, so a difference comes from
    // elsewhere (another window, an undo) and is shown even while the box has the focus;
    // only a composition in progress is left alone, as the input method owns the box then.
    if (this.title.value !== title && !this.titleComposing) {
      const { selectionStart, selectionEnd } = this.title;
      this.title.value = title;
      if (document.activeElement === this.title) this.title.setSelectionRange(selectionStart, selectionEnd);
      this.fitTitle();
    }
    const setTopic = (fields, label) => this.setTopic(fields, label);
    renderPicture(this.picture, n, {
      setTopic,
      chosen: (e) => this.chosen(e, 'topic'),
      pasted: (e) => this.pasted(e, 'topic'),
      dropped: (e) => this.dropped(e, 'topic'),
    });
    renderVideo(this.video, n, setTopic);
    renderAiResults(this.aiResults, n, setTopic);
    this.renderBy(n);
    const sig = JSON.stringify(n.posts || []);
    if (force || sig !== this.shownPosts) {
      const grew = this.shownPosts !== null && sig.length > this.shownPosts.length;
      this.shownPosts = sig;
      this.renderPosts(n);
      if (grew || force) this.posts.lastElementChild?.scrollIntoView({ block: 'end' });
    }
  }

  renderCrumbs() {
    clear(this.crumbs);
    const path = this.doc.path(this.id).slice(0, -1);
    for (const pid of path.slice(-4)) {
      const t = asText(this.doc.node(pid)?.title).split('\n')[0] || '（無題）';
      this.crumbs.append(
        h('button', { class: 'crumb', text: t, on: { click: () => this.hooks.jump(pid) } }),
        h('span', { class: 'sep', text: '›' }),
      );
    }
  }

  titleTyped() {
    const n = this.node;
    if (!n) return;
    const text = this.title.value.replace(/\r\n?/g, '\n');
    this.doc.apply([[nodeKey(this.id), { ...n, title: text, updated: Date.now() }]], {
      label: '名前を変更',
      merge: `title:${this.id}`,
    });
  }

  /** Enter confirms the title, as on the map (Shift+Enter starts a new line); Escape too. */
  titleKey(e) {
    if (composing(e)) return;
    if (isSubmitEnter(e) || e.key === 'Escape') {
      e.preventDefault();
      const n = this.node;
      const kept = trimTitle(this.title.value);
      if (n && kept !== this.title.value)
        this.doc.apply([[nodeKey(this.id), { ...n, title: kept, updated: Date.now() }]], {
          label: '名前を変更',
          merge: `title:${this.id}`,
        });
      this.hooks.focusMap();
    }
  }

  // ---- picture ----

  setTopic(fields, label) {
    const n = this.node;
    if (!n) return;
    const m = { ...n, ...fields, updated: Date.now() };
    for (const k of Object.keys(fields)) if (fields[k] === undefined) delete m[k];
    this.doc.apply([[nodeKey(this.id), m]], { label });
  }

  async usePicture(file, where) {
    const id = this.id;
    const doc = this.doc;
    const busy = toast('画像を保存しています…', { ms: 30000 });
    if (where !== 'topic') this.uploading++;
    const r = await media.uploadPicture(file);
    if (where !== 'topic') this.uploading--;
    busy();
    if (r.error) return toast(r.error, { kind: 'warn' });
    // Another world opened meanwhile: the picture belongs to a topic that is no longer shown.
    if (doc !== this.doc) return toast('別の世界を開いたので、画像は付けませんでした。', { kind: 'warn' });
    if (where === 'topic') {
      const n = this.doc.node(id);
      if (n) this.doc.apply([[nodeKey(id), { ...n, img: r.path, updated: Date.now() }]], { label: '画像を付ける' });
    } else if (id === this.id) {
      this.attach = r.path;
      this.renderAttach();
    } else toast('別のトピックに移ったので、画像は添えませんでした。', { kind: 'warn' });
  }

  /** Paste handler; returns true when a picture was taken. */
  pasted(e, where) {
    const f = media.pictureIn(e.clipboardData);
    if (!f) return false;
    e.preventDefault();
    this.usePicture(f, where);
    return true;
  }

  dropped(e, where) {
    const f = media.pictureIn(e.dataTransfer);
    if (!f) return;
    e.preventDefault();
    e.stopPropagation();
    this.usePicture(f, where);
  }

  chosen(e, where) {
    const f = e.target.files && e.target.files[0];
    e.target.value = '';
    if (f) this.usePicture(f, where);
  }

  renderAttach() {
    clear(this.attachBox);
    const url = media.pictureUrl(this.attach);
    if (!url) return;
    this.attachBox.append(
      h(
        'figure',
        { class: 'attached' },
        h('img', { src: url, alt: '添える画像' }),
        h(
          'button',
          {
            class: 'icon-button',
            title: '外す',
            attrs: { 'aria-label': '添える画像を外す' },
            on: { click: () => this.clearAttach() },
          },
          icon('close', { size: 14 }),
        ),
      ),
    );
  }

  clearAttach() {
    this.attach = null;
    if (this.attachBox) clear(this.attachBox);
  }

  // ---- posts ----

  renderBy(n) {
    const names = new Set();
    for (const p of n.posts || []) if (p && typeof p.by === 'string' && p.by && p.by !== 'me') names.add(p.by);
    const want = ['me', '', ...[...names].slice(0, 8)];
    const have = [...this.bySelect.options].map((o) => o.value);
    if (JSON.stringify(want) === JSON.stringify(have)) return;
    clear(this.bySelect);
    for (const v of want)
      this.bySelect.append(h('option', { value: v, text: v === 'me' ? '自分' : v === '' ? '相手' : v }));
    this.bySelect.value = want.includes(this.by) ? this.by : 'me';
    this.by = this.bySelect.value;
  }

  /**
   * The posts, each acting on the post it shows, wherever the post has moved since. The box of
   * a post being edited stays the same element, so that what is typed in it (and its focus
   * and any composition) survives a change of the topic; if its post is gone it comes last.
   */
  renderPosts(n) {
    const open = this.editing;
    for (const c of [...this.posts.children]) if (c !== open?.li) c.remove();
    const posts = (Array.isArray(n.posts) ? n.posts : []).filter((p) => p && typeof p === 'object');
    const at = open ? findPost(posts, open.p) : -1;
    posts.forEach((p, i) => {
      if (i === at) {
        if (!open.li.isConnected) this.posts.append(open.li);
      } else if (open && open.li.isConnected && (at < 0 || i < at)) this.posts.insertBefore(this.postView(p), open.li);
      else this.posts.append(this.postView(p));
    });
    if (open && !open.li.isConnected) this.posts.append(open.li);
  }

  postView(p) {
    return postView(p, {
      star: (q) =>
        this.changePost(q, (c) => (c.star ? delete c.star : (c.star = true)), q.star ? '星を外す' : '星を付ける'),
      edit: (q) => this.startEdit(q),
      remove: (q) => this.deletePost(q),
    });
  }

  /** The box for editing post `p` (see postEditor). */
  postEditor(p) {
    const id = this.id;
    return postEditor(p, {
      saved: (text) => {
        this.editing = null;
        this.savePostText(id, p, text);
      },
      ended: () => {
        this.editing = null;
        if (this.id === id && this.node) this.renderPosts(this.node);
      },
    });
  }

  startEdit(p) {
    this.commitPostEdit();
    this.editing = this.postEditor(p);
    this.renderPosts(this.node);
  }

  /** Keeps what is typed in an open post editor (on leaving the topic or the page). */
  commitPostEdit() {
    this.editing?.save();
  }

  /**
   * Stores the edited text of post `p` of topic `id`, wherever the post is now; if it is gone
   * the text comes back as a post of its own. If the topic itself is gone, the text is put
   * into the composer rather than lost.
   */
  savePostText(id, p, text) {
    const n = this.doc.node(id);
    if (!n) {
      if (!this.composerText.value.trim()) this.composerText.value = text;
      return toast('トピックが消えたので、書きかけのメモを入力欄に戻しました。', { kind: 'warn', ms: 6000 });
    }
    const posts = Array.isArray(n.posts) ? n.posts.slice() : [];
    const j = findPost(posts, p);
    if (j >= 0) posts[j] = { ...posts[j], text };
    else posts.push({ ...p, text });
    this.doc.apply([[nodeKey(id), { ...n, posts, updated: Date.now() }]], { label: 'メモを編集' });
  }

  /** Changes post `p` of the shown topic by `fn` (on a copy), if the post is still there. */
  changePost(p, fn, label) {
    const n = this.node;
    const posts = n && Array.isArray(n.posts) ? n.posts.slice() : [];
    const i = findPost(posts, p);
    if (i < 0) return;
    const q = { ...posts[i] };
    fn(q);
    posts[i] = q;
    this.doc.apply([[nodeKey(this.id), { ...n, posts, updated: Date.now() }]], { label });
  }

  deletePost(p) {
    const n = this.node;
    const posts = n && Array.isArray(n.posts) ? n.posts.slice() : [];
    const i = findPost(posts, p);
    if (i < 0) return;
    posts.splice(i, 1);
    const m = { ...n, posts, updated: Date.now() };
    if (!posts.length) delete m.posts;
    const since = this.doc.lastStep;
    this.doc.apply([[nodeKey(this.id), m]], { label: 'メモを削除' });
    this.hooks.undoToast('メモを削除しました', since);
  }

  composerKey(e) {
    if (composing(e)) return;
    if (isSubmitEnter(e) && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      this.send();
    } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      this.send();
    } else if (e.key === 'Escape') {
      this.hooks.focusMap();
    }
  }

  keepDraft() {
    if (this.draftOf) writeDraft(this.draftOf.world, this.draftOf.id, this.composerText.value);
  }

  /** Adds the composer's text (and picture) as a post. */
  send() {
    const n = this.node;
    if (!n) return;
    if (this.uploading) return toast('画像を保存しています。終わってから送ってください。');
    const text = this.composerText.value.replace(/\r\n?/g, '\n');
    if (!text.trim() && !this.attach) return;
    const post = { text: text.trim() ? text : '', at: Date.now() };
    if (this.by) post.by = this.by;
    if (this.attach) post.img = this.attach;
    const posts = [...(Array.isArray(n.posts) ? n.posts : []), post];
    this.doc.apply([[nodeKey(this.id), { ...n, posts, updated: Date.now() }]], { label: 'メモを追加' });
    this.composerText.value = '';
    this.keepDraft();
    this.fitComposer();
    this.clearAttach();
    this.composerText.focus();
  }

  /** Brings post `p` of the shown topic into view and marks it for a moment. */
  showPost(p) {
    const posts = (this.node?.posts || []).filter((q) => q && typeof q === 'object');
    const li = this.posts.children[findPost(posts, p)];
    if (!li) return;
    li.scrollIntoView({ block: 'center' });
    li.classList.add('flash');
    setTimeout(() => li.classList.remove('flash'), 1600);
  }

  focusComposer() {
    if (this.node) this.composerText.focus();
  }
}

/** Two texts one after the other, a blank line between (either may be empty). */
function joinTexts(a, b) {
  return [a, b].filter((t) => t && t.trim()).join('\n\n');
}
