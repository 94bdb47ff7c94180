#pragma once
// Operations of the world catalogue and its trash, and the searches over every world, as the
// route table calls them. Each runs on its request's thread and works on the whole data home;
// only the searches look at the request's world, to leave it out.

#include "server/call.hpp"

#include <string_view>

namespace vantorel::server {

// GET /api/worlds: every readable world with name, topic count and modification time.
Outcome world_list(Call& call, std::string_view rest);
// GET /api/templates: the templates of the program folder.
Outcome template_list(Call& call, std::string_view rest);
// POST /api/worlds/new {name, template}: {"id": <new id>}.
Outcome world_new(Call& call, std::string_view rest);
// POST /api/worlds/delete {id}: {"ok": true} or declined.
Outcome world_delete(Call& call, std::string_view rest);
// GET /api/worlds/trash: the trash, after removing entries older than 30 days.
Outcome trash_list(Call& call, std::string_view rest);
// POST /api/worlds/restore {file}: {"id": <id>} or declined.
Outcome world_restore(Call& call, std::string_view rest);
// GET /api/copies: {"copies": [paths]}, the sync tool's conflict copies of pictures, past exams
// and worlds in the trash.
Outcome other_copies(Call& call, std::string_view rest);
// GET /api/search?q=<text>: the topics of every world but the current one that hold the text.
Outcome world_search(Call& call, std::string_view query);
// GET /api/study: the studied topics of every world but the current one, with their study
// records ([{"id", "name", "topics": [{"id", "title", "study"}]}], the statements of the answers
// left out); a world that cannot be read is listed with "unreadable" and "file" instead.
Outcome study_list(Call& call, std::string_view rest);

}  // namespace vantorel::server
