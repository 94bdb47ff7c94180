#include "server/ops_catalogue.hpp"

#include "core/layout.hpp"
#include "store/catalogue.hpp"

#include <chrono>

namespace vantorel::server {

namespace {

// A body field; a missing key reaches the operation as null.
json::value field(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  return v ? *v : json::value(nullptr);
}

store::TimePoint now() {
  return std::chrono::system_clock::now();
}

}  // namespace

Answer world_list(H& h, std::string_view) {
  return {200, store::list_worlds(h.backend().worlds)};
}

Answer template_list(H& h, std::string_view) {
  return {200, store::list_templates(h.backend().settings.here / layout::TEMPLATES)};
}

Answer world_new(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return {200, store::new_world(b.worlds, b.settings.here / layout::TEMPLATES, field(body, "name"),
                                field(body, "template"), now())};
}

Answer world_delete(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return {200, store::delete_world(b.worlds, b.saver, field(body, "id"), now())};
}

Answer trash_list(H& h, std::string_view) {
  return {200, store::list_trash_worlds(h.backend().worlds, now())};
}

Answer world_restore(H& h, std::string_view) {
  const auto body = h._body().as_object();
  auto& b = h.backend();
  return {200, store::restore_world(b.worlds, b.saver, field(body, "file"), now())};
}

}  // namespace vantorel::server
