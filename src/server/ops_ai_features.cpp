#include "server/ops_ai_features.hpp"

#include "ai/arrange.hpp"
#include "ai/route_memo.hpp"
#include "ai/split_chat.hpp"
#include "ai/suggest.hpp"
#include "core/time.hpp"

#include <ctime>

namespace vantorel::server {

namespace {

// A body field, or the route's default when the key is missing; a null sent stays null.
json::value field_or(const json::object& body, std::string_view key, json::value fallback) {
  const auto* v = body.if_contains(key);
  return v ? *v : fallback;
}

}  // namespace

Answer chat_turns(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  return {200, ai::split_chat(field_or(fields, "text", ""), field_or(fields, "other", "AI"),
                              h.backend().gateway.ask())};
}

Answer memo_plan(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  const auto today = core::format_local(std::time(nullptr), "%Y-%m-%d");
  const auto& backend = h.backend();
  return {200, ai::route_memo(
                   field_or(fields, "text", ""), field_or(fields, "hint", ""), today,
                   [&backend] { return backend.worlds.load(); }, backend.gateway.ask())};
}

Answer related_topics(H& h, std::string_view) {
  const auto body = h._body();
  const auto id = field_or(body.as_object(), "id", nullptr);
  return {200, ai::suggest(h.backend().worlds.load(), id, h.backend().gateway.ask())};
}

Answer child_groups(H& h, std::string_view) {
  const auto body = h._body();
  const auto parent = field_or(body.as_object(), "parent", nullptr);
  return {200, ai::arrange(h.backend().worlds.load(), parent, h.backend().gateway.ask())};
}

}  // namespace vantorel::server
