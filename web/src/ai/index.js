// The AI features of the page. Each asks one AI route of the back end through the job runner
// and shows what the AI proposes; only what the user accepts is written, as one undo step,
// and saved like any other change. They see the page only through its AI hooks
// (ai_bridge.js): the open world and its map actions, the selection, jumping to a topic or
// a post, flushing the saver, what AI can do, the settings, a note with 元に戻す, and a watch
// on changes.

import { addTopicAction, addWorldTool, setMemoBox, setTopicArea } from '../ai_slots.js';
import { buildMemoBox } from './memo_box.js';
import { renderTopicArea } from './topic_area.js';
import { openImport } from './import_chat.js';
import { suggestAction } from './suggest.js';
import { arrangeAction } from './arrange.js';
import { draftActions } from './drafts.js';
import { topicizeAction } from './topicize.js';
import { quizAction } from './quiz.js';
import { reviewTool } from '../review/index.js';
import { checkAction, reportAction } from './pyramid_check.js';
import { WORDS } from './words.js';

setMemoBox(buildMemoBox);
setTopicArea(renderTopicArea);
const [summaryAction, digestAction, conclusionAction] = draftActions;
for (const action of [
  summaryAction,
  topicizeAction,
  suggestAction,
  arrangeAction,
  { ...WORDS.importChat, group: 'organise', run: (hooks, id) => openImport(hooks, id) },
  quizAction,
  digestAction,
  conclusionAction,
  checkAction,
  reportAction,
])
  addTopicAction(action);
addWorldTool(reviewTool);
