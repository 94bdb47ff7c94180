#include "server/ops_ai_features.hpp"

#include "ai/arrange.hpp"
#include "ai/pyramid.hpp"
#include "ai/quiz.hpp"
#include "ai/route_memo.hpp"
#include "ai/split_chat.hpp"
#include "ai/suggest.hpp"
#include "ai/summarize.hpp"
#include "ai/topicize.hpp"
#include "core/time.hpp"

#include <ctime>

namespace vantorel::server {

namespace {

// A body field, or the route's default when the key is missing; a null sent stays null.
json::value field_or(const json::object& body, std::string_view key, json::value fallback) {
  const auto* v = body.if_contains(key);
  return v ? *v : fallback;
}

// The node id of body field `id` (null when missing) as the features look it up: a non-text id
// in its text form.
std::string node_id(const json::object& body) {
  return core::text_form(field_or(body, "id", nullptr));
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


Answer post_summary(H& h, std::string_view) {
  const auto body = h._body();
  return {200, ai::summarize(h.backend().worlds.load(), node_id(body.as_object()),
                             h.backend().gateway.ask())};
}

Answer topic_map(H& h, std::string_view) {
  const auto body = h._body();
  return {200, ai::topicize(h.backend().worlds.load(), node_id(body.as_object()),
                            h.backend().gateway.ask())};
}

Answer study_quiz(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  return {200, ai::quiz(h.backend().worlds.load(), node_id(fields),
                        field_or(fields, "avoid", nullptr), h.backend().gateway.ask())};
}

Answer pyramid_digest(H& h, std::string_view) {
  const auto body = h._body();
  return {200, ai::digest(h.backend().worlds.load(), node_id(body.as_object()),
                          h.backend().gateway.ask())};
}

Answer pyramid_conclusion(H& h, std::string_view) {
  const auto body = h._body();
  return {200, ai::conclude(h.backend().worlds.load(), node_id(body.as_object()),
                            h.backend().gateway.ask())};
}

Answer pyramid_check(H& h, std::string_view) {
  const auto body = h._body();
  return {200, ai::check_pyramid(h.backend().worlds.load(), node_id(body.as_object()),
                                 h.backend().gateway.ask())};
}

Answer pyramid_report(H& h, std::string_view) {
  const auto body = h._body();
  const ai::ReportPlace place{ai::report_folder(h.backend().worlds.home()), std::time(nullptr)};
  return {200, ai::report(h.backend().worlds.load(), node_id(body.as_object()),
                          h.backend().gateway.ask(), place)};
}

}  // namespace vantorel::server
