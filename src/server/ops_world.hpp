#pragma once
// Operations of the page, the world documents, saving and the past-exam sets, as the route
// table calls them. Each runs on its request's thread.

#include "server/handler.hpp"

#include <string_view>

namespace vantorel::server {

// GET / and /index.html: the page, read afresh from the program folder for every request.
Answer page(H& h, std::string_view rest);
// GET /api/data: the current world.
Answer world_data(H& h, std::string_view rest);
// GET /api/rev: {"rev": n} of the current world.
Answer revision(H& h, std::string_view rest);
// POST /api/data: whole-document save; 400 without a valid X-World or for a non-object body.
Answer save_world(H& h, std::string_view rest);
// POST /api/data/patch: patch; 200, 409 or 400.
Answer save_patch(H& h, std::string_view rest);
// GET /api/kakomon: the past-exam list.
Answer past_exam_list(H& h, std::string_view rest);
// GET /api/kakomon/<name>: one past-exam set, or 404.
Answer past_exam_file(H& h, std::string_view rest);

}  // namespace vantorel::server
