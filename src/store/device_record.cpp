#include "store/device_record.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"

#include <algorithm>

namespace vantorel::store {

namespace {

constexpr std::size_t KEPT_VALUES = 32;

std::size_t digest(const json::value& v) {
  return std::hash<std::string>{}(core::write_compact_json(v));
}

const json::value* value_of(const json::value& doc, const std::string& key) {
  if (key.starts_with("n:")) return core::fields::nodes(doc).if_contains(std::string_view(key).substr(2));
  const auto* o = doc.if_object();
  return o ? o->if_contains(std::string_view(key).substr(2)) : nullptr;
}

std::optional<json::object> read_object(const fs::path& file) {
  try {
    const auto bytes = core::read_file_if_exists(file);
    if (!bytes) return std::nullopt;
    auto doc = core::parse_json(*bytes);
    if (!doc.is_object()) return std::nullopt;
    return std::move(doc.get_object());
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged record is as good as none: merges then delete nothing
  }
}

void write_object(const fs::path& file, const json::value& doc) {
  fs::create_directories(file.parent_path());
  core::replace_file(file, layout::part_of(file), core::write_world_json(doc));
}

}  // namespace

std::optional<json::object> DeviceRecord::base(const std::string& world) const {
  return read_object(layout::device_base(home_, world));
}

void DeviceRecord::set_base(const std::string& world, const json::value& doc) {
  try {
    write_object(layout::device_base(home_, world), doc);
  } catch (const std::exception&) {
    // A base that cannot be written (a full disk) leaves the one before, an older version that
    // both devices still come from, so joins stay sound; the next take-in writes it again.
    return;
  }
  written_.erase(world);
}

void DeviceRecord::start_base(const std::string& world, const json::value& doc) {
  if (!fs::exists(layout::device_base(home_, world))) set_base(world, doc);
}

void DeviceRecord::wrote(const std::string& world, const json::value& doc, const std::set<std::string>& keys) {
  auto& digests = written_[world];
  ++writes_;
  for (const auto& key : keys) {
    const auto* v = value_of(doc, key);
    if (!v) continue;
    auto& values = digests[key];
    values[digest(*v)] = writes_;
    // Only the latest values of a key are kept: a version from the other side lags behind by
    // a few saves, not by hundreds.
    if (values.size() > KEPT_VALUES)
      values.erase(std::ranges::min_element(values, {}, [](const auto& e) { return e.second; }));
  }
}

bool DeviceRecord::wrote_in_turn(const std::string& world, const std::string& key, const json::value& earlier,
                                 const json::value& later) const {
  const auto w = written_.find(world);
  if (w == written_.end()) return false;
  const auto k = w->second.find(key);
  if (k == w->second.end()) return false;
  const auto a = k->second.find(digest(earlier)), b = k->second.find(digest(later));
  return a != k->second.end() && b != k->second.end() && a->second < b->second;
}

json::object DeviceRecord::held(const std::string& world) const {
  return read_object(layout::device_held(home_, world)).value_or(json::object());
}

void DeviceRecord::hold(const std::string& world, const json::object& topics) {
  auto all = held(world);
  for (const auto& [id, topic] : topics) all[id] = topic;
  write_object(layout::device_held(home_, world), all);
}

void DeviceRecord::release(const std::string& world, const std::set<std::string>& ids) {
  auto all = held(world);
  for (const auto& id : ids) all.erase(id);
  const auto file = layout::device_held(home_, world);
  if (all.empty())
    fs::remove(file);
  else
    write_object(file, all);
}

}  // namespace vantorel::store
