// Deleting what is selected on the map: the selected link, or the selected topics with all
// under them, asked about first when more than the bare topics would go.

import { confirmDialog } from '../ui.js';

/** Asks before deleting `topics` topics and `posts` memos; resolves to true to go on. */
function confirmed(topics, posts) {
  const what = `${topics} 件のトピック${posts ? `と ${posts} 件のメモ` : ''}`;
  return confirmDialog('削除しますか？', `${what}を削除します。あとから「元に戻す」で戻せます。`, '削除する', true);
}

/** Deletes the selection of `view` in the open world `doc()` through `actions`; `note(text, since)` tells it. */
export async function deleteSelection({ view, actions, doc, note }) {
  if (view.selectedLink >= 0) {
    actions.removeLink(view.selectedLink);
    view.selectLink(-1);
    return;
  }
  const ids = view.topSelected().filter((id) => id !== 'root');
  if (!ids.length) return;
  const { topics, posts } = actions.reach(ids);
  if ((topics > ids.length || posts) && !(await confirmed(topics, posts))) return;
  const next = actions.siblingAfter(ids);
  const world = doc();
  const since = world.lastStep;
  const n = world.removeTopics(ids);
  view.select(next ? [next] : []);
  note(`${n} 件のトピックを削除しました`, since);
}
