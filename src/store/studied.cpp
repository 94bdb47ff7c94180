/*
 * Lists the study records of every world for review across worlds. list_studied asks world_studied
 * about each listed world but `skip`. world_studied reads the file, skips parsing when the raw
 * text lacks the quoted key "study", and makes each topic whose `study` is an object into {id,
 * title, study}, with its answers cut down by without_statements. A world that cannot be read
 * becomes an entry naming the reason and the file's place, and the listing goes on.
 */
#include "store/studied.hpp"

#include "core/fields.hpp"
#include "store/catalogue.hpp"

namespace vantorel::store {

namespace {

// A study record without the statements of its answers.
json::value without_statements(const json::object& study) {
  json::object out = study;
  const auto* answers = out.if_contains("answers");
  // A record with no `answers` array is returned unchanged.
  if (!answers || !answers->is_array()) return out;
  json::array kept;
  for (const auto& a : answers->get_array()) {
    const auto* answer = a.if_object();
    // Answers that are not objects are dropped; one with neither "ok" nor "at" becomes {}.
    if (!answer) continue;
    json::object slim;
    for (const auto* key : {"ok", "at"})
      if (const auto* v = answer->if_contains(key)) slim[key] = *v;
    kept.emplace_back(std::move(slim));
  }
  out["answers"] = std::move(kept);
  return out;
}

json::array studied_topics(const json::value& doc) {
  json::array topics;
  for (const auto& [key, value] : core::fields::nodes(doc)) {
    const auto* node = value.if_object();
    const auto* study = node ? node->if_contains("study") : nullptr;
    if (!study || !study->is_object()) continue;
    std::string title(core::fields::first_line(core::fields::text(*node, "title")));
    if (title.empty()) title = "（無題）";
    topics.emplace_back(json::object{{"id", key},
                                     {"title", std::move(title)},
                                     {"study", without_statements(study->get_object())}});
  }
  return topics;
}

// The entry of world `id`; null when it has no studied topic (or no file).
json::value world_studied(const Worlds& worlds, const std::string& id) {
  try {
    const auto bytes = worlds.read(id);
    // Most worlds were never studied: they are not parsed.
    if (!bytes || bytes->find("\"study\"") == std::string::npos) return nullptr;
    const auto doc = worlds.parse(id, *bytes);
    auto topics = studied_topics(doc);
    if (topics.empty()) return nullptr;
    return json::object{{"id", id}, {"name", world_name(doc, id)}, {"topics", std::move(topics)}};
  } catch (const UnreadableWorld& e) {
    report_unreadable(e);
    return json::object{{"id", id},
                        {"name", world_name(json::object(), id)},
                        {"unreadable", e.why},
                        {"file", e.place}};
  }
}

}  // namespace

json::array list_studied(const Worlds& worlds, std::string_view skip) {
  json::array out;
  for (const auto& id : world_ids(worlds)) {
    if (id == skip) continue;
    auto entry = world_studied(worlds, id);
    if (!entry.is_null()) out.emplace_back(std::move(entry));
  }
  return out;
}

}  // namespace vantorel::store
