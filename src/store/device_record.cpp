/*
 * Keeps this device's own record of each world as files under the data home, plus in-memory notes
 * of what was written here. Files are written through a part file that replace_file swaps in, and
 * a record that is missing, is not JSON or is not an object reads as none. `written_` maps each
 * key's value digests to a shared write count, which lets wrote_in_turn order two values.
 * `held_counts_` caches the size of each world's held record, and hold and release update it.
 */
#include "store/device_record.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"

#include <algorithm>
#include <string>

namespace vantorel::store {

namespace {

// Values remembered per key: a version from the other side lags behind by a few saves, not by
// hundreds.
constexpr std::size_t KEPT_VALUES = 32;

// Values are told apart by a hash of their compact JSON text, so two equal values share one entry.
std::size_t digest(const json::value& v) {
  return std::hash<std::string>{}(core::write_compact_json(v));
}

// "n:<id>" looks up a node in the nodes object; any other key drops its two-character prefix and
// looks at the top level, so "m:name" reads `name`.
const json::value* value_of(const json::value& doc, const std::string& key) {
  if (key.starts_with("n:"))
    return core::fields::nodes(doc).if_contains(std::string_view(key).substr(2));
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
    return std::nullopt;  // a damaged record is as good as none: joins then delete nothing
  }
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  core::replace_file(file, layout::part_of(file), bytes);
}

}  // namespace

std::optional<json::object> DeviceRecord::base(const std::string& world) const {
  return read_object(layout::device_base(home_, world));
}

void DeviceRecord::set_base(const std::string& world, const json::value& doc) {
  try {
    write_bytes(layout::device_base(home_, world), core::write_world_json(doc));
  } catch (const std::exception&) {
    // A full disk: the base before stays, and the next take-in writes it again.
  }
}

void DeviceRecord::start_base(const std::string& world, const json::value& doc) {
  if (!fs::exists(layout::device_base(home_, world))) set_base(world, doc);
}

void DeviceRecord::wrote(const std::string& world, const json::value& doc,
                         const std::set<std::string>& keys) {
  // `writes_` counts across all worlds, so a later write always has a higher count; writing a
  // value again refreshes its count.
  auto& digests = written_[world];
  ++writes_;
  for (const auto& key : keys) {
    const auto* v = value_of(doc, key);
    auto& values = digests[key];
    values[digest(v ? *v : json::value())] = writes_;
    // With more than 32 values, the one with the lowest count (the oldest write) goes; a later
    // wrote_in_turn on it then gives false.
    if (values.size() > KEPT_VALUES)
      values.erase(std::ranges::min_element(values, {}, [](const auto& e) { return e.second; }));
  }
}

bool DeviceRecord::wrote_in_turn(const std::string& world, const std::string& key,
                                 const json::value& earlier, const json::value& later) const {
  const auto w = written_.find(world);
  if (w == written_.end()) return false;
  const auto k = w->second.find(key);
  if (k == w->second.end()) return false;
  const auto a = k->second.find(digest(earlier)), b = k->second.find(digest(later));
  // Both digests must still be kept and the earlier one's count strictly lower; a value that was
  // never written here or was dropped gives false.
  return a != k->second.end() && b != k->second.end() && a->second < b->second;
}

json::object DeviceRecord::held(const std::string& world) const {
  return read_object(layout::device_held(home_, world)).value_or(json::object());
}

// The file is read only on the first call for a world. Afterwards the answer comes from the cache,
// which only hold and release change.
std::size_t DeviceRecord::held_count(const std::string& world) {
  const auto it = held_counts_.find(world);
  if (it != held_counts_.end()) return it->second;
  return held_counts_[world] = held(world).size();
}

void DeviceRecord::hold(const std::string& world, const json::object& topics,
                        std::string_view from) {
  auto all = held(world);
  // An id already held is overwritten, so the newer version and its source replace the old.
  for (const auto& [id, topic] : topics) all[id] = json::object{{"version", topic}, {"from", from}};
  write_bytes(layout::device_held(home_, world), core::write_world_json(all));
  held_counts_[world] = all.size();
}

void DeviceRecord::release(const std::string& world, const std::set<std::string>& ids) {
  auto all = held(world);
  for (const auto& id : ids) all.erase(id);
  const auto file = layout::device_held(home_, world);
  // No file is kept for an empty record, so held() falls back to an empty object.
  if (all.empty())
    fs::remove(file);
  else
    write_bytes(file, core::write_world_json(all));
  held_counts_[world] = all.size();
}

// The link is made at the part path and then renamed over `last`, so `last` changes in one step.
// Errors go into `ec` instead of throwing.
void DeviceRecord::keep_last(const std::string& world, const fs::path& file) {
  const auto last = layout::device_last(home_, world);
  const auto part = layout::part_of(last);
  std::error_code ec;
  fs::create_directories(last.parent_path(), ec);
  fs::remove(part, ec);
  fs::create_hard_link(file, part, ec);
  if (!ec) fs::rename(part, last, ec);
  if (ec) fs::remove(last, ec);  // better none than one that is not this device's version
}

std::optional<json::value> DeviceRecord::last_if_replaced(const std::string& world,
                                                          const fs::path& file) const {
  const auto last = layout::device_last(home_, world);
  std::error_code ec;
  // `last` being the same file as `file` means no other version replaced it; an error while
  // comparing also gives nothing.
  if (!fs::exists(last, ec) || fs::equivalent(last, file, ec) || ec) return std::nullopt;
  auto doc = read_object(last);
  return doc ? std::optional<json::value>(std::move(*doc)) : std::nullopt;
}

std::int64_t DeviceRecord::given(const std::string& world) const {
  try {
    const auto text = core::read_file_if_exists(layout::device_revision(home_, world));
    // A file that does not start with a number makes stoll throw, and that counts as 0.
    return text ? std::stoll(*text) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void DeviceRecord::set_given(const std::string& world, std::int64_t rev) {
  write_bytes(layout::device_revision(home_, world), std::to_string(rev));
}

}  // namespace vantorel::store
