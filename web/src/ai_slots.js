// Where the AI features plug into the page: the "place a memo" box under the map, and the AI
// area of the topic panel with the actions on a topic. The features (ai/) register here and
// get the page's narrow hooks (ai_bridge.js), never the application itself.

const actions = [];
let memoBox = null;
let topicArea = null;
const worldTools = [];

/**
 * Registers an action on a topic: {label, group, run(hooks, id), when(hooks, id)?}; `when`
 * tells whether the action fits the topic as it is now.
 */
export function addTopicAction(action) {
  actions.push(action);
}

/** Registers the builder of the "place a memo" box: fn(host, hooks). */
export function setMemoBox(fn) {
  memoBox = fn;
}

/** Registers what draws the panel's AI area for a topic: fn(host, id or null, hooks). */
export function setTopicArea(fn) {
  topicArea = fn;
}

/**
 * Registers a tool for the whole world in the side list: {label, icon, run(hooks), badge?,
 * start(hooks)?}; `badge`, an element, is shown in its button; `start` is called once with the
 * hooks when the page begins.
 */
export function addWorldTool(tool) {
  worldTools.push(tool);
}

export function topicActions() {
  return actions;
}
export function memoBoxBuilder() {
  return memoBox;
}
export function worldToolList() {
  return worldTools;
}
export function topicAreaBuilder() {
  return topicArea;
}
