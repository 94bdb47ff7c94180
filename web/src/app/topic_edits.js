// Adding and editing topics on the map: a child, a sibling or a topic at a point, each with its
// title editor open; editing a title; tidying a branch; showing a topic.

export class TopicEdits {
  /**
   * `hooks`: view, actions, editor (the map's parts), doc() (the open world), focusMap(),
   * note(text, since) (a note with 元に戻す, see UndoSteps.note).
   */
  constructor(hooks) {
    this.hooks = hooks;
  }

  /** Shows a topic: unfolds what hides it, selects it and brings it into view. */
  jump(id, { keepFocus = false } = {}) {
    const { view, actions } = this.hooks;
    if (!this.hooks.doc().node(id)) return;
    actions.unfoldTo(id);
    view.select([id]);
    view.centerOn(id);
    if (!keepFocus) this.hooks.focusMap();
  }

  editTitle(id) {
    const { view, editor } = this.hooks;
    view.select([id]);
    view.reveal(id);
    editor.start(id);
  }

  /** The title editor of `id` closed by `kind`: Tab goes on with a new child. */
  editEnded(kind, id) {
    if (kind === 'tab' && this.hooks.doc().node(id)) this.newTopic(this.hooks.actions.addChild(id));
  }

  newTopic(id) {
    const { view, editor } = this.hooks;
    if (!id) return;
    view.select([id]);
    view.reveal(id);
    editor.start(id, { fresh: true });
  }

  addChild() {
    this.newTopic(this.hooks.actions.addChild(this.hooks.view.primary || 'root'));
  }

  addSibling() {
    this.newTopic(this.hooks.actions.addSibling(this.hooks.view.primary || 'root'));
  }

  /** A new topic at point `p` of the map. */
  addAt(p) {
    const parent = this.hooks.view.primary || 'root';
    this.newTopic(this.hooks.doc().addNode(parent, { x: Math.round(p.x), y: Math.round(p.y) }));
  }

  tidy() {
    const id = this.hooks.view.primary || 'root';
    const since = this.hooks.doc().lastStep;
    this.hooks.actions.tidy(id);
    this.hooks.note('整えました', since);
  }
}
