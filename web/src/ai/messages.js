// What the page does with each message the back end's AI routes answer. The messages are shown
// as they are; their kind decides the buttons that go with them.

const NEED_KEY = [
  'AI を使うには、「設定とツール」→「AI の設定」で API キーを入れてください',
  'API キーが使えなくなっています。「設定とツール」→「AI の設定」で入れ直してください',
];
const RETRY = [
  'AI の応答が5分を超えたので止めました',
  'インターネットにつながっていないようです',
  'AI が混み合っているか、使える量の上限に達しました。少し待ってからもう一度どうぞ',
  'AI の呼び出しでエラーが出ました（',
  'AI の呼び出しに失敗しました',
  'Anthropic のアカウントの残高が足りないようです（',
  'もう一度試してください',
];
const INPUT = ['メモが空です', '長すぎます（', '貼り付けた文章が空です'];
const UNREADABLE = 'AI の答えを読み取れませんでした: ';

export const STOPPED = 'AI の処理が途中で止まりました。もう一度試してください';
export const NO_BACK_END = 'Vantorel の本体につながりません';
export const MISSING_TOPIC = 'トピックが見つかりません';

/**
 * The kind of a message: "key" (offer the AI settings), "retry" (offer もう一度), "unreadable"
 * (the model's answer could not be read: offer もう一度 and fold the excerpt away), "input" (go
 * back to what was typed), "missing" (the topic is not in the saved world) or "plain".
 */
export function messageKind(text) {
  if (NEED_KEY.includes(text)) return 'key';
  if (text.startsWith(UNREADABLE)) return 'unreadable';
  if (text === STOPPED || text === NO_BACK_END || RETRY.some((m) => text.startsWith(m) || text.endsWith(m)))
    return 'retry';
  if (INPUT.some((m) => text.startsWith(m))) return 'input';
  if (text === MISSING_TOPIC) return 'missing';
  return 'plain';
}

/** An unreadable-answer message split into its lead and the excerpt of the answer. */
export function unreadableParts(text) {
  const i = text.indexOf(': ');
  return { lead: text.slice(0, i), excerpt: text.slice(i + 2) };
}
