/*
 * Answers the AI features whose bodies carry more than one topic field. Each function reads the
 * request body once, takes its fields with defaults, and hands them, with the gateway's ask, to a
 * function of the ai layer whose result answered turns into the reply. memo_plan passes a loader
 * of the current world where the others pass the world itself.
 */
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

Outcome chat_turns(Call& call, std::string_view) {
  // The body is kept in a local because `fields` refers into it and must not outlive it.
  const auto body = call._body();
  const auto& fields = body.as_object();
  return answered(ai::split_chat(value_or(fields, "text", ""), value_or(fields, "other", "AI"),
                                 call.backend().gateway.ask()));
}

Outcome memo_plan(Call& call, std::string_view) {
  const auto body = call._body();
  const auto& fields = body.as_object();
  // Today's date in local time as year-month-day, for the memo planner.
  const auto today = core::format_local(std::time(nullptr), "%Y-%m-%d");
  auto& backend = call.backend();
  const auto& world = call.world();
  return answered(ai::route_memo(
      value_or(fields, "text", ""), value_or(fields, "hint", ""), today,
      [&backend, &world] { return backend.worlds.load(world); }, backend.gateway.ask()));
}

Outcome study_quiz(Call& call, std::string_view) {
  const auto body = call._body();
  const auto& fields = body.as_object();
  // A missing "avoid" reaches the quiz as JSON null.
  return answered(ai::quiz(call.backend().worlds.load(call.world()), topic_id(fields, "id"),
                           value_or(fields, "avoid", nullptr), call.backend().gateway.ask()));
}

Outcome pyramid_report(Call& call, std::string_view) {
  const auto body = call._body();
  // The reports folder under the data home and the current time, where the report is also saved.
  const ai::ReportPlace place{layout::reports(call.backend().worlds.home()), std::time(nullptr)};
  return answered(ai::report(call.backend().worlds.load(call.world()),
                             topic_id(body.as_object(), "id"), call.backend().gateway.ask(),
                             place));
}

// The field goes through text_form, so a non-string id such as a number is also accepted in its
// text form.
std::string topic_id(const json::object& body, std::string_view key) {
  return core::text_form(core::fields::value(body, key));
}

}  // namespace vantorel::server
