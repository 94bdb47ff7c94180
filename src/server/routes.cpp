/*
 * Maps a method and request target to its operation by scanning one constant table of routes from
 * the top. The first row with the same method whose path equals the target (exact) or begins it
 * (prefix) wins, so row order decides between overlapping paths. For a prefix row, the text after
 * its path goes to the operation as `rest`. A compile-time check rejects any row without an
 * operation.
 */
#include "server/routes.hpp"

#include "server/ops_ai.hpp"
#include "server/ops_ai_features.hpp"
#include "server/ops_catalogue.hpp"
#include "server/ops_desktop.hpp"
#include "server/ops_export.hpp"
#include "server/ops_history.hpp"
#include "server/ops_world.hpp"

#include <algorithm>
#include <array>

namespace vantorel::server {

namespace {

// Both tables in dispatch order.
constexpr std::array ROUTES = {
    Route{Method::get, "/", Match::exact, page},
    Route{Method::get, "/index.html", Match::exact, page},
    Route{Method::get, "/api/worlds/trash", Match::exact, trash_list},
    Route{Method::get, "/api/templates", Match::exact, template_list},
    Route{Method::get, "/api/contact", Match::exact, contact_info},
    Route{Method::get, "/api/rev", Match::exact, revision},
    Route{Method::get, "/api/history", Match::exact, state_list},
    Route{Method::get, "/api/held", Match::exact, held_topics},
    Route{Method::get, "/api/copies", Match::exact, other_copies},
    Route{Method::get, "/api/yt?", Match::prefix, yt_title},
    Route{Method::get, "/api/search?", Match::prefix, world_search},
    Route{Method::get, "/api/study", Match::exact, study_list},
    Route{Method::get, "/api/caps", Match::exact, capabilities},
    Route{Method::get, "/api/data", Match::exact, world_data},
    Route{Method::get, "/api/kakomon", Match::exact, past_exam_list},
    Route{Method::get, "/api/kakomon/", Match::prefix, past_exam_file},
    Route{Method::get, "/api/worlds", Match::exact, world_list},
    Route{Method::get, "/images/", Match::prefix, image_file},
    Route{Method::get, "/gimg/", Match::prefix, gimg_file},

    Route{Method::post, "/api/data", Match::exact, save_world},
    Route{Method::post, "/api/data/patch", Match::exact, save_patch},
    Route{Method::post, "/api/held/release", Match::exact, release_held},
    Route{Method::post, "/api/backup/export", Match::exact, backup_export},
    Route{Method::post, "/api/ai/key", Match::exact, change_api_key},
    Route{Method::post, "/api/feedback", Match::exact, send_feedback},
    Route{Method::post, "/api/worlds/delete", Match::exact, world_delete},
    Route{Method::post, "/api/worlds/restore", Match::exact, world_restore},
    Route{Method::post, "/api/worlds/new", Match::exact, world_new},
    Route{Method::post, "/api/history/open", Match::exact, state_open},
    Route{Method::post, "/api/history/restore", Match::exact, state_restore},
    Route{Method::post, "/api/arrange", Match::exact, child_groups},
    Route{Method::post, "/api/image", Match::exact, save_image},
    Route{Method::post, "/api/export", Match::exact, export_md},
    Route{Method::post, "/api/summary", Match::exact, post_summary},
    Route{Method::post, "/api/topicize", Match::exact, topic_map},
    Route{Method::post, "/api/quiz", Match::exact, study_quiz},
    Route{Method::post, "/api/digest", Match::exact, pyramid_digest},
    Route{Method::post, "/api/conclude", Match::exact, pyramid_conclusion},
    Route{Method::post, "/api/check", Match::exact, pyramid_check},
    Route{Method::post, "/api/report", Match::exact, pyramid_report},
    Route{Method::post, "/api/open", Match::exact, reveal_export},
    Route{Method::post, "/api/route", Match::exact, memo_plan},
    Route{Method::post, "/api/link", Match::exact, link_info},
    Route{Method::post, "/api/split", Match::exact, chat_turns},
    Route{Method::post, "/api/suggest", Match::exact, related_topics},
};

// Exact rows compare the whole target as it arrived, query included, so "/api/data?x=1" matches no
// exact row. Prefix rows only need the target to start with the path, as "/images/a.png" does with
// "/images/".
bool matches(const Route& route, std::string_view target) {
  return route.match == Match::exact ? target == route.path : target.starts_with(route.path);
}

}  // namespace

// ROUTES is constexpr, so all_of runs during compilation and a row whose operation is null fails
// the build rather than a request.
static_assert(std::ranges::all_of(ROUTES, [](const Route& r) { return r.op != nullptr; }),
              "every route has its operation");

// Rows of the other method are skipped, so GET and POST of "/api/data" reach different operations.
// `rest` is a view into the caller's target and lives only as long as its buffer. For example,
// "/api/kakomon/a.json" misses the exact "/api/kakomon" row and hits the prefix "/api/kakomon/"
// row, giving "a.json".
const Route* find_route(Method method, std::string_view target, std::string_view& rest) {
  for (const auto& route : ROUTES) {
    if (route.method != method || !matches(route, target)) continue;
    rest = route.match == Match::prefix ? target.substr(route.path.size()) : std::string_view();
    return &route;
  }
  // No row matched; `rest` keeps whatever the caller passed in.
  return nullptr;
}

}  // namespace vantorel::server
