// What the page does with each failure an AI route answers. The back end's message is shown as
// it is; its code (docs/API.md lists them) decides the buttons that go with it:
// - "key": offer the AI settings;
// - "retry": offer もう一度;
// - "unreadable": the model's answer could not be read: offer もう一度 and fold the quoted
//   answer away;
// - "input": go back to what was typed;
// - "missing": the topic is not in the saved world (offer もう一度 once it is saved);
// - "plain": the message alone.

/** The kind of every code the back end answers, and of the page's own (below). */
export const FAILURE_KINDS = {
  need_key: 'key',
  key_refused: 'key',
  offline: 'retry',
  timed_out: 'retry',
  busy: 'retry',
  no_credit: 'retry',
  vendor_error: 'retry',
  unusable_answer: 'retry',
  unreadable_answer: 'unreadable',
  empty_input: 'input',
  too_long: 'input',
  missing_topic: 'missing',
  too_little: 'plain',
  model_refused: 'plain',
  ai_off: 'plain',
  key_not_allowed: 'plain',
  malformed_key: 'plain',
  keychain: 'plain',
  invalid_request: 'plain',
  not_a_world: 'plain',
  not_found: 'plain',
  forbidden: 'plain',
  too_large: 'plain',
  not_implemented: 'plain',
  conflict: 'plain',
  disk: 'plain',
  unreadable_world: 'plain',
  unreadable_copy: 'plain',
  revisions_used_up: 'plain',
  not_an_image: 'plain',
  tool_missing: 'plain',
  no_recipient: 'plain',
  // The page's own: the back end is not there, or only this call was cut off.
  no_back_end: 'retry',
  stopped: 'retry',
};

export const STOPPED = 'AI の処理が途中で止まりました。もう一度試してください';
export const NO_BACK_END = 'Vantorel の本体につながりません';

/** The kind of a failure's code; "plain" for none or one of a newer back end. */
export function failureKind(code) {
  return Object.hasOwn(FAILURE_KINDS, code) ? FAILURE_KINDS[code] : 'plain';
}

/** An unreadable-answer message split into its lead and the excerpt of the answer. */
export function unreadableParts(text) {
  const i = text.indexOf(': ');
  return { lead: text.slice(0, i), excerpt: text.slice(i + 2) };
}
