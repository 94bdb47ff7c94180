// Posts written but not yet added, one per topic of each world, kept in the browser's storage:
// a draft stays with its topic when another topic or world is opened, and over a reload.

const NAME = 'vantorel.drafts';

function all() {
  try {
    const v = JSON.parse(localStorage.getItem(NAME) || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

const keyOf = (world, topic) => `${world}\n${topic}`;

/** The draft of a topic ("" when there is none). */
export function readDraft(world, topic) {
  const v = all()[keyOf(world, topic)];
  return typeof v === 'string' ? v : '';
}

/** Keeps (or, for blank text, forgets) the draft of a topic. */
export function writeDraft(world, topic, text) {
  const drafts = all();
  const key = keyOf(world, topic);
  if (text.trim()) drafts[key] = text;
  else if (key in drafts) delete drafts[key];
  else return;
  try {
    localStorage.setItem(NAME, JSON.stringify(drafts));
  } catch {
    // Storage full or unavailable: the draft stays in the box while the page is open.
  }
}
