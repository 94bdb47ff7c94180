// Places kept free for the AI features: the "place a memo" box under the map and the AI
// actions of a topic in the panel. The AI features register here; until they do, both stay
// hidden, and the AI results already in a world are shown by the panel regardless.

const actions = [];
let memoBox = null;

/**
 * Registers an action on a topic: {label, run(app, id), when(app, id)?}. Shown in the topic
 * panel while AI is available.
 */
export function addTopicAction(action) {
  actions.push(action);
}

/** Registers the builder of the "place a memo" box: fn(host, app). */
export function setMemoBox(fn) {
  memoBox = fn;
}

export function topicActions() {
  return actions;
}
export function memoBoxBuilder() {
  return memoBox;
}
