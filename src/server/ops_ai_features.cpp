#include "server/ops_ai_features.hpp"

#include "ai/quiz.hpp"
#include "ai/route_memo.hpp"
#include "ai/split_chat.hpp"
#include "core/fields.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"

#include <ctime>

namespace vantorel::server {

namespace {

using core::fields::value_or;

}  // namespace

Outcome chat_turns(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  return answered(ai::split_chat(value_or(fields, "text", ""), value_or(fields, "other", "AI"),
                                 h.backend().gateway.ask()));
}

Outcome memo_plan(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  const auto today = core::format_local(std::time(nullptr), "%Y-%m-%d");
  const auto& backend = h.backend();
  return answered(ai::route_memo(
      value_or(fields, "text", ""), value_or(fields, "hint", ""), today,
      [&backend] { return backend.worlds.load(); }, backend.gateway.ask()));
}

Outcome study_quiz(H& h, std::string_view) {
  const auto body = h._body();
  const auto& fields = body.as_object();
  return answered(ai::quiz(h.backend().worlds.load(), topic_id(fields, "id"),
                           value_or(fields, "avoid", nullptr), h.backend().gateway.ask()));
}

Outcome pyramid_report(H& h, std::string_view) {
  const auto body = h._body();
  const ai::ReportPlace place{layout::reports(h.backend().worlds.home()), std::time(nullptr)};
  return answered(ai::report(h.backend().worlds.load(), topic_id(body.as_object(), "id"),
                             h.backend().gateway.ask(), place));
}

std::string topic_id(const json::object& body, std::string_view key) {
  return core::text_form(core::fields::value(body, key));
}

}  // namespace vantorel::server
