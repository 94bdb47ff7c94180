#include "store/world.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "store/sync.hpp"

namespace vantorel::store {

thread_local RequestContext CTX;

bool is_world_id(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string world_id() { return is_world_id(CTX.world) ? CTX.world : "main"; }

json::value empty_world(std::string_view name) {
  json::object root;
  root["id"] = "root";
  root["parent"] = nullptr;
  root["title"] = "はじまり";
  root["x"] = 0;
  root["y"] = 0;
  json::object nodes;
  nodes["root"] = std::move(root);
  json::object doc;
  doc["name"] = name;
  doc["nodes"] = std::move(nodes);
  doc["links"] = json::array();
  return doc;
}

std::int64_t topic_count(const json::value& doc) {
  const auto* nodes = core::fields::member(doc, "nodes");
  if (!nodes || !nodes->is_object()) return -1;
  return static_cast<std::int64_t>(nodes->get_object().size()) - 1;
}

Worlds::Worlds(fs::path home) : home_(std::move(home)) { fs::create_directories(home_); }

fs::path Worlds::data_path(std::string_view w) const {
  return home_ / layout::world_place(w);
}

json::value Worlds::load(std::string_view w) const {
  const auto bytes = read_settled(data_path(w));
  if (!bytes) return empty_world(w == "main" ? "最初の世界" : "新しい世界");
  return core::parse_json(*bytes);
}

std::string Worlds::load_answer() const {
  const auto w = world_id();
  const auto bytes = read_settled(data_path(w));
  return bytes ? core::compact_json_text(*bytes) : core::write_compact_json(load(w));
}

}  // namespace vantorel::store
