#pragma once
// Operations of the AI organising features, as the route table calls them. Each runs on its
// request's thread, reads the current world once and asks the back end's gateway, blocking the
// thread while the model works; none of them changes a world.

#include "server/handler.hpp"

#include <string_view>

namespace vantorel::server {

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
