/*
 * Adapts the route table's calls to the store layer's catalogue, trash, conflict-copy, search and
 * study functions. Each passes on the back end's world store or settings paths; the operations
 * that create, delete, restore or list the trash also get the current wall-clock time from now(),
 * read once per call. Creating, deleting and restoring read their fields from the body, which must
 * be a JSON object.
 */
#include "server/ops_catalogue.hpp"

#include "core/fields.hpp"
#include "core/layout.hpp"
#include "store/catalogue.hpp"
#include "store/search.hpp"
#include "store/studied.hpp"
#include "store/sync.hpp"

#include <chrono>

namespace vantorel::server {

namespace {

using core::fields::value;

// System clock time, so each operation works with one instant it read itself.
store::TimePoint now() {
  return std::chrono::system_clock::now();
}

}  // namespace

Outcome world_list(Call& call, std::string_view) {
  return store::list_worlds(call.backend().worlds);
}

Outcome template_list(Call& call, std::string_view) {
  return store::list_templates(call.backend().settings.here / layout::TEMPLATES);
}

Outcome world_new(Call& call, std::string_view) {
  // as_object throws when the body is not an object; missing fields arrive as null.
  const auto body = call._body().as_object();
  auto& b = call.backend();
  return store::new_world(b.worlds, b.settings.here / layout::TEMPLATES, value(body, "name"),
                          value(body, "template"), now());
}

Outcome world_delete(Call& call, std::string_view) {
  const auto body = call._body().as_object();
  auto& b = call.backend();
  // Deleting also gets the saver, as restoring does.
  return answered(store::delete_world(b.worlds, b.saver, value(body, "id"), now()));
}

Outcome trash_list(Call& call, std::string_view) {
  // The time is passed so the listing can drop entries older than 30 days against it.
  return store::list_trash_worlds(call.backend().worlds, now());
}

Outcome world_restore(Call& call, std::string_view) {
  const auto body = call._body().as_object();
  auto& b = call.backend();
  return answered(store::restore_world(b.worlds, b.saver, value(body, "file"), now()));
}

Outcome other_copies(Call& call, std::string_view) {
  // With no conflict copies the answer is still {"copies": []}.
  json::array copies;
  for (auto& path : store::other_conflict_copies(call.backend().settings.home))
    copies.emplace_back(std::move(path));
  return json::object{{"copies", std::move(copies)}};
}

Outcome world_search(Call& call, std::string_view query) {
  // The page searches the world it has open itself, with the edits not yet saved.
  return call.backend().search.find(query_value(query, "q"), call.world());
}

Outcome study_list(Call& call, std::string_view) {
  // The page reviews the world it has open itself, with the edits not yet saved.
  return store::list_studied(call.backend().worlds, call.world());
}

}  // namespace vantorel::server
