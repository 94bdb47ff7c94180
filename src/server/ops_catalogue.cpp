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

store::TimePoint now() {
  return std::chrono::system_clock::now();
}

}  // namespace

Outcome world_list(H& h, std::string_view) {
  return store::list_worlds(h.backend().worlds);
}

Outcome template_list(H& h, std::string_view) {
  return store::list_templates(h.backend().settings.here / layout::TEMPLATES);
}

Outcome world_new(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return store::new_world(b.worlds, b.settings.here / layout::TEMPLATES, value(body, "name"),
                          value(body, "template"), now());
}

Outcome world_delete(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return answered(store::delete_world(b.worlds, b.saver, value(body, "id"), now()));
}

Outcome trash_list(H& h, std::string_view) {
  return store::list_trash_worlds(h.backend().worlds, now());
}

Outcome world_restore(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return answered(store::restore_world(b.worlds, b.saver, value(body, "file"), now()));
}

Outcome other_copies(H& h, std::string_view) {
  json::array copies;
  for (auto& path : store::other_conflict_copies(h.backend().settings.home))
    copies.emplace_back(std::move(path));
  return json::object{{"copies", std::move(copies)}};
}

Outcome world_search(H& h, std::string_view query) {
  // The page searches the world it has open itself, with the edits not yet saved.
  return h.backend().search.find(query_value(query, "q"), store::world_id());
}

Outcome study_list(H& h, std::string_view) {
  // The page reviews the world it has open itself, with the edits not yet saved.
  return store::list_studied(h.backend().worlds, store::world_id());
}

}  // namespace vantorel::server
