#pragma once
// Operations of the page, the world documents, saving and the past-exam sets, as the route
// table calls them. Each runs on its request's thread.

#include "server/call.hpp"

#include <string_view>

namespace vantorel::server {

// GET / and /index.html: the page, read afresh from the program folder for every request.
Outcome page(Call& call, std::string_view rest);
// GET /api/data: the current world.
Outcome world_data(Call& call, std::string_view rest);
// GET /api/rev: {"rev", "outside", "held", "copies", "unreadable"} of the current world (see
// store::Saver::state).
Outcome revision(Call& call, std::string_view rest);
// GET /api/held: {"nodes": {id: version}, "from": {id: "here" | "other"}}, the topics another
// device changed too, held for the person.
Outcome held_topics(Call& call, std::string_view rest);
// POST /api/held/release {ids}: lets go of held topics once the person has chosen.
Outcome release_held(Call& call, std::string_view rest);
// POST /api/data: whole-document save; invalid without a valid X-World or for a body that is
// no world.
Outcome save_world(Call& call, std::string_view rest);
// POST /api/data/patch: patch; a conflict, or invalid as for a whole save or of another form.
Outcome save_patch(Call& call, std::string_view rest);
// GET /api/kakomon: the past-exam list.
Outcome past_exam_list(Call& call, std::string_view rest);
// GET /api/kakomon/<name>: one past-exam set, or not found.
Outcome past_exam_file(Call& call, std::string_view rest);

}  // namespace vantorel::server
