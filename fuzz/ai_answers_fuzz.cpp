// Every reader of the model's answers, given arbitrary model text through the whole gateway
// (the command-line tool's output, made UTF-8, the JSON object cut out of it), and the anchoring
// of copied openings in the chat splitter and the memo router. The tool and the keychain are
// answered here; nothing is started and nothing goes to the network.
//
// The input's first byte chooses the feature; the rest is "<text>\0<model output>". The text is
// the pasted chat (split), the memo (route) and, one post per line, the posts of the topic the
// other features work on in a small world.
//
// Each result has the shape the page reads, with every cap kept and every id checked against
// the world; a failure is a declined one with a message.

#include "fuzz_kit.hpp"

#include "ai/arrange.hpp"
#include "ai/gateway.hpp"
#include "ai/pyramid.hpp"
#include "ai/quiz.hpp"
#include "ai/route_memo.hpp"
#include "ai/split_chat.hpp"
#include "ai/suggest.hpp"
#include "ai/summarize.hpp"
#include "ai/topicize.hpp"
#include "core/layout.hpp"

#include <set>

namespace fuzz {
namespace {

namespace ai = vantorel::ai;
namespace layout = vantorel::layout;
namespace platform = vantorel::platform;

constexpr std::string_view TOPIC = "plan";

// The world the features work on: the topic "plan" holds the posts, below it "r1" and "e1";
// "other" is linked to it, "free" is not.
json::value world_with(std::string_view posts_text) {
  auto world = core::parse_json(R"({"name": "旅行", "nodes": {
    "root": {"id": "root", "parent": null, "title": "はじまり"},
    "plan": {"id": "plan", "parent": "root", "title": "旅行の計画\n下書き", "posts": []},
    "r1": {"id": "r1", "parent": "plan", "title": "理由1: 駅から近い", "digest": {"text": "近い"}},
    "e1": {"id": "e1", "parent": "r1", "title": "根拠: 徒歩5分"},
    "other": {"id": "other", "parent": "root", "title": "予算"},
    "free": {"id": "free", "parent": "root", "title": "持ち物"}},
    "links": [{"a": "plan", "b": "other"}]})");
  auto& posts = world.at("nodes").at("plan").at("posts").as_array();
  std::size_t n = 0;
  for (const auto line : parts(posts_text, "\n"))
    posts.push_back(json::object{{"text", line}, {"by", "me"}, {"star", ++n % 3 == 0}});
  return world;
}

// The gateway with the command-line tool answering `output` and no stored key.
ai::Ask tool_answering(std::string_view output) {
  ai::AiContext context;
  context.settings.claude = "/bin/sh";  // only looked at, never run
  context.seams.run = [output,
                       claude = context.settings.claude](const platform::ProcessSpec& spec) {
    platform::ProcessResult r;
    r.outcome = platform::ProcessResult::Outcome::exited;
    r.exit_code = spec.argv.at(0) == claude.string() ? 0 : 1;  // the keychain has no key
    if (r.exit_code == 0) r.output = std::string(output);
    return r;
  };
  context.seams.http = [](const platform::HttpRequest&) -> platform::HttpResponse { std::abort(); };
  return [context](const std::string& prompt, const std::optional<std::string>& alias) {
    return ai::ask_claude(context, prompt, alias);
  };
}

bool is_node(const json::value& world, const json::value& id) {
  return id.is_string() && world.at("nodes").as_object().contains(id.get_string());
}

const json::array& list(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  FUZZ_CHECK(v && v->is_array());
  return v->get_array();
}

// {"items": [...]}: parts of the memo in order, each appended to a topic or a new topic.
void check_route(const json::object& r, std::string_view memo, const json::value& world) {
  FUZZ_CHECK(has_exactly(r, {"items"}));
  const auto& items = list(r, "items");
  FUZZ_CHECK(items.size() <= ai::PLAN_ITEMS);
  for (const auto& item : items) {
    const auto& o = item.as_object();
    const auto& text = o.at("text");
    FUZZ_CHECK(text.is_string() && !text.get_string().empty() &&
               memo.find(text.get_string()) != std::string_view::npos);
    FUZZ_CHECK(text_within(o.at("note"), 120));
    if (o.at("mode") == "append") {
      FUZZ_CHECK(has_exactly(o, {"text", "note", "mode", "target"}) &&
                 is_node(world, o.at("target")));
      FUZZ_CHECK(o.at("target") != "root");
      continue;
    }
    FUZZ_CHECK(o.at("mode") == "new" &&
               has_exactly(o, {"text", "note", "mode", "parent", "title", "near"}));
    FUZZ_CHECK(is_node(world, o.at("parent")) && text_within(o.at("title"), 30));
    FUZZ_CHECK(o.at("near").is_null() || is_node(world, o.at("near")));
  }
}

// {"turns": [...]}: trimmed, non-empty pieces of the chat, the roles taking turns.
void check_split(const json::object& r, std::string_view chat) {
  FUZZ_CHECK(has_exactly(r, {"turns"}));
  std::string_view previous;
  for (const auto& turn : list(r, "turns")) {
    const auto& o = turn.as_object();
    FUZZ_CHECK(has_exactly(o, {"role", "text"}));
    const auto& role = o.at("role");
    FUZZ_CHECK((role == "me" || role == "other") && role.get_string() != previous);
    previous = role.get_string();
    const auto& text = o.at("text");
    FUZZ_CHECK(text.is_string() && !text.get_string().empty() &&
               core::is_valid_utf8(text.get_string()));
    FUZZ_CHECK(core::trim(text.get_string()).size() == text.get_string().size());
    for (const auto piece : parts(text.get_string(), "\n"))
      FUZZ_CHECK(chat.find(piece) != std::string_view::npos);
  }
}

// {"groups": [...], "reason"}: every child of the topic in exactly one group.
void check_arrange(const json::object& r, const json::value& world) {
  FUZZ_CHECK(has_exactly(r, {"groups", "reason"}));
  const auto children = ai::children_of(world.at("nodes").as_object(), "root");
  std::multiset<std::string> seen;
  for (const auto& group : list(r, "groups")) {
    const auto& o = group.as_object();
    FUZZ_CHECK(has_exactly(o, {"name", "ids"}) && text_within(o.at("name"), ai::GROUP_NAME_MAX));
    FUZZ_CHECK(!list(o, "ids").empty());
    for (const auto& id : list(o, "ids")) seen.emplace(id.as_string());
  }
  FUZZ_CHECK(seen == std::multiset<std::string>(children.begin(), children.end()));
}

// {"suggestions": [...]}: at most five topics that may be suggested, with short reasons.
void check_suggest(const json::object& r, const json::value& world) {
  FUZZ_CHECK(has_exactly(r, {"suggestions"}));
  const auto allowed = ai::suggest_candidates(world, TOPIC);
  const auto& picked = list(r, "suggestions");
  FUZZ_CHECK(picked.size() <= ai::SUGGESTIONS_MAX);
  for (const auto& s : picked) {
    const auto& o = s.as_object();
    FUZZ_CHECK(has_exactly(o, {"id", "reason"}) && text_within(o.at("reason"), ai::REASON_MAX));
    FUZZ_CHECK(std::find(allowed.begin(), allowed.end(), o.at("id").as_string()) != allowed.end());
  }
}

// {"themes", "links"}: every post in exactly one theme or sub-theme.
void check_topic_map(const json::object& r, std::size_t posts) {
  FUZZ_CHECK(has_exactly(r, {"themes", "links"}));
  std::vector<int> claimed(posts, 0);
  const auto claim = [&](const json::object& holder) {
    FUZZ_CHECK(text_within(holder.at("title"), 30));
    for (const auto& i : list(holder, "idx")) {
      const auto n = core::as_integer(i);
      FUZZ_CHECK(n && *n >= 0 && std::size_t(*n) < posts);
      ++claimed[std::size_t(*n)];
    }
  };
  const auto& themes = list(r, "themes");
  FUZZ_CHECK(themes.size() <= 11);
  for (const auto& theme : themes) {
    FUZZ_CHECK(has_exactly(theme.as_object(), {"title", "idx", "subs"}));
    claim(theme.as_object());
    const auto& subs = list(theme.as_object(), "subs");
    FUZZ_CHECK(subs.size() <= 8);
    for (const auto& sub : subs) {
      FUZZ_CHECK(has_exactly(sub.as_object(), {"title", "idx"}) &&
                 !list(sub.as_object(), "idx").empty());
      claim(sub.as_object());
    }
  }
  FUZZ_CHECK(std::all_of(claimed.begin(), claimed.end(), [](int c) { return c == 1; }));
  const auto& links = list(r, "links");
  FUZZ_CHECK(links.size() <= 8);
  for (const auto& link : links) {
    const auto& pair = link.as_array();
    FUZZ_CHECK(pair.size() == 2 && pair[0] != pair[1]);
    for (const auto& end : pair) {
      const auto n = core::as_integer(end);
      FUZZ_CHECK(n && *n >= 0 && std::size_t(*n) < themes.size());
    }
  }
}

void check_quiz(const json::object& r) {
  FUZZ_CHECK(has_exactly(r, {"questions"}) && !list(r, "questions").empty());
  for (const auto& q : list(r, "questions")) {
    const auto& o = q.as_object();
    FUZZ_CHECK(has_exactly(o, {"q", "a", "why", "quote"}) && o.at("a").is_bool());
    FUZZ_CHECK(text_within(o.at("q"), 300) && !o.at("q").get_string().empty());
    FUZZ_CHECK(text_within(o.at("why"), 400) && text_within(o.at("quote"), 200));
  }
}

void check_conclusion(const json::object& r) {
  FUZZ_CHECK(has_exactly(r, {"conclusion", "points"}) && text_within(r.at("conclusion"), 300));
  const auto& points = list(r, "points");
  FUZZ_CHECK(points.size() <= 5);
  for (const auto& p : points) FUZZ_CHECK(text_within(p, 80));
}

void check_findings(const json::object& r, const json::value& world) {
  FUZZ_CHECK(has_exactly(r, {"overall", "findings"}) && text_within(r.at("overall"), 100));
  const auto& findings = list(r, "findings");
  FUZZ_CHECK(findings.size() <= 6);
  for (const auto& f : findings) {
    const auto& o = f.as_object();
    FUZZ_CHECK(has_exactly(o, {"type", "ids", "message", "suggest"}) &&
               text_within(o.at("type"), 10));
    FUZZ_CHECK(text_within(o.at("message"), 100) && text_within(o.at("suggest"), 100));
    for (const auto& id : list(o, "ids")) FUZZ_CHECK(is_node(world, id));
  }
}

void check_report(const json::object& r, const fs::path& folder) {
  FUZZ_CHECK(has_exactly(r, {"markdown", "path"}));
  const auto& markdown = r.at("markdown");
  FUZZ_CHECK(markdown.is_string() && !markdown.get_string().empty() && all_utf8(markdown));
  const fs::path file(std::string(r.at("path").as_string()));
  FUZZ_CHECK(file.parent_path() == folder && core::read_file(file) == markdown.get_string());
}

void run(std::uint8_t feature, std::string_view text, const ai::Ask& ask) {
  const auto world = world_with(text);
  const auto posts = world.at("nodes").at("plan").at("posts").as_array().size();
  const auto folder = layout::reports(Scratch::path());
  const auto load = [&] { return world; };
  core::Result<json::object> r;
  switch (feature % 11) {
    case 0:
      r = ai::route_memo(json::string(text), "", "2026-01-01", load, ask);
      break;
    case 1:
      r = ai::split_chat(json::string(text), "AI", ask);
      break;
    case 2:
      r = ai::arrange(world, "root", ask);
      break;
    case 3:
      r = ai::suggest(world, TOPIC, ask);
      break;
    case 4:
      r = ai::summarize(world, TOPIC, ask);
      break;
    case 5:
      r = ai::topicize(world, TOPIC, ask);
      break;
    case 6:
      r = ai::quiz(world, TOPIC, json::array{"前の問題"}, ask);
      break;
    case 7:
      r = ai::conclude(world, TOPIC, ask);
      break;
    case 8:
      r = ai::check_pyramid(world, TOPIC, ask);
      break;
    case 9:
      r = ai::digest(world, TOPIC, ask);
      break;
    case 10:
      r = ai::report(world, TOPIC, ask, {folder, 0});
      break;
  }
  if (!r) {
    FUZZ_CHECK(is_declined(r.error()));
    return;
  }
  FUZZ_CHECK(all_utf8(*r));
  switch (feature % 11) {
    case 0:
      return check_route(*r, core::trim(ai::normalise_line_breaks(text)), world);
    case 1:
      return check_split(*r, ai::normalise_line_breaks(text));
    case 2:
      return check_arrange(*r, world);
    case 3:
      return check_suggest(*r, world);
    case 4:
      FUZZ_CHECK(has_exactly(*r, {"summary"}) && text_within(r->at("summary"), 600));
      return;
    case 5:
      return check_topic_map(*r, posts);
    case 6:
      return check_quiz(*r);
    case 7:
    case 9:
      return check_conclusion(*r);
    case 8:
      return check_findings(*r, world);
    case 10:
      return check_report(*r, folder);
  }
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  if (size == 0) return 0;
  const auto rest = as_text(data + 1, size - 1);
  const auto nul = rest.find('\0');
  const auto text = rest.substr(0, nul);
  const auto output = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  // Texts reach the features from JSON documents, which are UTF-8.
  if (!core::is_valid_utf8(text)) return 0;
  run(data[0], text, tool_answering(output));
  Scratch::clear();
  return 0;
}
