// The save state in the top bar: saved, saving, not saved (with 再試行) or clashing changes
// (with 確認する), in words and a coloured dot.

const STATE_TEXT = {
  saved: '保存済み',
  saving: '保存中…',
  offline: '保存できていません',
  error: '保存できていません',
  conflict: '重なった変更があります',
};

/**
 * Shows `state` (the saver's, with its `detail`) in `parts` ({ box, text, button } of the top
 * bar). `hooks`: retry() (sends again), clashesShown() and showClashes(), stored() (a save
 * just stored changes).
 */
export function showSaveState(parts, state, detail, hooks) {
  const { box, text, button } = parts;
  if (state === 'saved' && box.dataset.state !== 'saved') hooks.stored();
  box.dataset.state = state;
  // The back end's own reason (a full disk, say) is worth more than the general words.
  text.textContent = (state === 'error' && detail) || STATE_TEXT[state] || '';
  box.title = detail || '';
  button.hidden = true;
  button.onclick = null;
  if (state === 'offline' || state === 'error') {
    button.hidden = false;
    button.textContent = '再試行';
    button.onclick = hooks.retry;
  } else if (state === 'conflict' && !hooks.clashesShown()) {
    button.hidden = false;
    button.textContent = '確認する';
    button.onclick = hooks.showClashes;
  }
}
