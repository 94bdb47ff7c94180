#pragma once
// Operations of the AI organising features, as the route table calls them. Each runs on its
// request's thread, reads the current world once and asks the back end's gateway, blocking the
// thread while the model works; none of them changes a world.

#include "server/handler.hpp"

#include <string_view>

namespace vantorel::server {

// POST /api/summary: the summary of the posts of body field `id`.
Answer post_summary(H& h, std::string_view rest);
// POST /api/topicize: the topic map of the posts of `id`.
Answer topic_map(H& h, std::string_view rest);
// POST /api/quiz: study questions from the posts of `id`, avoiding the questions in `avoid`.
Answer study_quiz(H& h, std::string_view rest);
// POST /api/digest: the digest of `id` from its posts and subtree.
Answer pyramid_digest(H& h, std::string_view rest);
// POST /api/conclude: the conclusion drawn from the subtree of `id`.
Answer pyramid_conclusion(H& h, std::string_view rest);
// POST /api/check: the structural check of the subtree of `id`.
Answer pyramid_check(H& h, std::string_view rest);
// POST /api/report: the report of the subtree of `id`, also saved in the report folder.
Answer pyramid_report(H& h, std::string_view rest);
// POST /api/split: the turns of the pasted conversation `text` (default "") held with `other`
// (default "AI"); reads no world.
Answer chat_turns(H& h, std::string_view rest);
// POST /api/route: where the memo `text` goes, with the wish `hint` (both default "").
Answer memo_plan(H& h, std::string_view rest);
// POST /api/suggest: topics related to `id`.
Answer related_topics(H& h, std::string_view rest);
// POST /api/arrange: the children of `parent` in named groups, in reading order.
Answer child_groups(H& h, std::string_view rest);

}  // namespace vantorel::server
