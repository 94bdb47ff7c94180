#pragma once
// Operations of the AI organising features, as the route table calls them. Each runs on its
// request's thread, reads the current world at most once and asks the back end's gateway,
// blocking the thread while the model works; none of them changes a world.

#include "ai/arrange.hpp"
#include "ai/ask.hpp"
#include "ai/pyramid.hpp"
#include "ai/suggest.hpp"
#include "ai/summarize.hpp"
#include "ai/topicize.hpp"
#include "server/call.hpp"

#include <string>
#include <string_view>

namespace vantorel::server {

// The topic a feature works on: body field `key` in its text form ("" when missing).
std::string topic_id(const json::object& body, std::string_view key);

// A feature on one topic of the current world.
using TopicFeature = core::Result<json::object> (*)(const json::value& world, std::string_view id,
                                                    const ai::Ask& ask);

inline constexpr char ID[] = "id";
inline constexpr char PARENT[] = "parent";

// The operation of a topic feature: the topic named by body field `key`, the current world and
// the gateway.
template <TopicFeature feature, const char* key = ID>
Outcome on_topic(Call& call, std::string_view) {
  const auto body = call._body();
  return answered(feature(call.backend().worlds.load(call.world()), topic_id(body.as_object(), key),
                          call.backend().gateway.ask()));
}

// POST /api/summary, /api/topicize, /api/digest, /api/conclude, /api/check, /api/suggest {id}
// and /api/arrange {parent}: the feature's answer for that topic.
inline constexpr auto post_summary = on_topic<ai::summarize>;
inline constexpr auto topic_map = on_topic<ai::topicize>;
inline constexpr auto pyramid_digest = on_topic<ai::digest>;
inline constexpr auto pyramid_conclusion = on_topic<ai::conclude>;
inline constexpr auto pyramid_check = on_topic<ai::check_pyramid>;
inline constexpr auto related_topics = on_topic<ai::suggest>;
inline constexpr auto child_groups = on_topic<ai::arrange, PARENT>;

// POST /api/quiz: study questions from the posts of `id`, avoiding the questions in `avoid`.
Outcome study_quiz(Call& call, std::string_view rest);
// POST /api/report: the report of the subtree of `id`, also saved in the report folder.
Outcome pyramid_report(Call& call, std::string_view rest);
// POST /api/split: the turns of the pasted conversation `text` (default "") held with `other`
// (default "AI"); reads no world.
Outcome chat_turns(Call& call, std::string_view rest);
// POST /api/route: where the memo `text` goes, with the wish `hint` (both default "").
Outcome memo_plan(Call& call, std::string_view rest);

}  // namespace vantorel::server
