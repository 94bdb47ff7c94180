#pragma once
// Operations on the kept states of the current world (X-World), as the route table calls
// them: list them, open one read-only, bring one back as a new world. Bringing a state back
// over the current world is the page's own change, saved like any other.

#include "server/call.hpp"

#include <string_view>

namespace vantorel::server {

// GET /api/history: {"states": [{"ref", "kind", "time", "size", "readable", and "name" and
// "topics" when readable, else "problem"}]}, newest first.
Outcome state_list(Call& call, std::string_view rest);
// POST /api/history/open {ref}: {"world": <the document as it was>}, or declined
// ("見つかりません" for a reference the listing does not give now).
Outcome state_open(Call& call, std::string_view rest);
// POST /api/history/restore {ref}: the state as a new world named 「<name>（<date> の状態）」:
// {"id", "name"}, or declined as for open.
Outcome state_restore(Call& call, std::string_view rest);

}  // namespace vantorel::server
