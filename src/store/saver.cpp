#include "store/saver.hpp"

#include "backup/day_copies.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace vantorel::store {

namespace {


// Refreshes `<stem>.json.bak` from the current file when it is missing or over a minute old,
// so that within a burst of saves it keeps the state from before the burst. The copy is made
// beside it and renamed over it: a copy that fails (a full disk) leaves the old one whole.
void refresh_short_term_copy(const fs::path& file, TimePoint now) {
  if (!fs::exists(file)) return;
  const fs::path bak = layout::short_term_copy_of(file);
  const auto minute_ago = std::chrono::nanoseconds(now.time_since_epoch() - std::chrono::seconds(60));
  std::error_code ec;
  try {
    if (const auto stamp = core::stamp_of(bak); stamp && stamp->mtime_ns >= minute_ago.count()) return;
  } catch (const std::system_error&) {
    // A copy that cannot be looked at is made again.
  }
  const fs::path part = layout::part_of(bak);
  try {
    fs::copy_file(file, part, fs::copy_options::overwrite_existing);
    fs::rename(part, bak);
  } catch (...) {
    fs::remove(part, ec);
    throw;
  }
}

// Numeric equality of a patch's base with the current revision (10.0 equals 10, "10" does not).
bool base_equals(const json::value& base, std::int64_t rev) {
  if (const auto b = core::as_integer(base)) return *b == rev;
  return base.is_double() && base.get_double() == static_cast<double>(rev);
}

// A patch's `nodes` or `meta`: missing or null is empty; anything but an object is refused.
std::optional<json::object> patch_part(const json::object& patch, std::string_view key) {
  const auto* part = patch.if_contains(key);
  if (!part || part->is_null()) return json::object();
  if (!part->is_object()) return std::nullopt;
  return part->get_object();
}

json::array sorted_ids(const std::set<std::string>& keys, char kind, std::size_t limit) {
  json::array out;
  for (const auto& key : keys) {  // a std::set is in byte order, which is code-point order
    if (out.size() == limit) break;
    if (key[0] == kind) out.emplace_back(key.substr(2));
  }
  return out;
}

// Replaces or removes whole nodes and whole top-level values; `nodes`, `rev` and the kept keys
// are never changed through `meta`.
void apply_patch(json::object& doc, const json::object& nodes, const json::object& meta,
                 std::int64_t rev) {
  if (!doc.contains("nodes")) doc["nodes"] = json::object();
  auto& doc_nodes = doc["nodes"].as_object();
  for (const auto& kv : nodes) {
    if (kv.value().is_null())
      doc_nodes.stable_erase(kv.key());
    else
      doc_nodes[kv.key()] = kv.value();
  }
  for (const auto& kv : meta) {
    const auto key = kv.key();
    if (key == "nodes" || key == "rev" || KEEP_KEYS.count(std::string(key))) continue;
    if (kv.value().is_null())
      doc.stable_erase(key);
    else
      doc[key] = kv.value();
  }
  doc["rev"] = rev;
}

}  // namespace

std::int64_t rev_of(const json::value& doc) {
  const auto* obj = doc.if_object();
  const auto* rev = obj ? obj->if_contains("rev") : nullptr;
  if (!rev) return 0;
  if (const auto n = core::as_integer(*rev)) return *n;
  if (rev->is_double()) return static_cast<std::int64_t>(rev->get_double());
  return 0;
}

Saver::Saver(const Worlds& worlds, Clock now) : worlds_(worlds), now_(now) {}

json::value& Saver::_current(const fs::path& file) {
  const auto stamp = core::stamp_of(file);
  if (!stamp) throw std::system_error(ENOENT, std::generic_category(), "stat " + file.string());
  auto& entry = _CACHE[file.string()];
  if (entry.doc && entry.mtime_ns == stamp->mtime_ns && entry.size == stamp->size) return *entry.doc;
  entry.doc.reset();
  auto doc = std::make_shared<json::value>(core::parse_json(core::read_file(file)));
  entry = {stamp->mtime_ns, stamp->size, doc, {}};
  return *doc;
}

void Saver::_write(const fs::path& file, const std::string& world, std::shared_ptr<json::value> doc,
                   core::WorldWriter writer, bool whole) {
  const auto now = now_();
  backup::daily_backup(file, layout::day_copy_prefix(world), layout::backups(worlds_.home()),
                       std::chrono::system_clock::to_time_t(now));
  fs::create_directories(file.parent_path());
  refresh_short_term_copy(file, now);
  writer.write(*doc, written_, !whole);
  core::replace_file(file, layout::temporary_of(file), written_);
  const auto stamp = core::stamp_of(file);
  _CACHE[file.string()] = {stamp->mtime_ns, stamp->size, std::move(doc), std::move(writer)};
}

std::int64_t Saver::next_rev(const std::string& world, std::int64_t stored) const {
  const auto it = _LOG.find(world);
  const std::int64_t given = it == _LOG.end() || it->second.empty() ? 0 : it->second.back().rev;
  return std::max(stored, given) + 1;
}

void Saver::append_log(const std::string& world, LogEntry entry) {
  auto& log = _LOG[world];
  log.push_back(std::move(entry));
  while (log.size() > LOG_LIMIT) log.pop_front();
}

std::optional<std::set<std::string>> Saver::_changed_since(const std::string& world,
                                                           const json::value& base,
                                                           std::int64_t rev) const {
  const auto b = core::as_integer(base);
  if (!b || *b > rev) return std::nullopt;
  static const std::deque<LogEntry> empty;
  const auto it = _LOG.find(world);
  std::set<std::string> keys;
  std::int64_t count = 0;
  for (const auto& entry : it == _LOG.end() ? empty : it->second) {
    if (entry.rev <= *b || entry.rev > rev) continue;
    if (entry.all_keys) return std::nullopt;
    ++count;
    keys.insert(entry.keys.begin(), entry.keys.end());
  }
  if (count != rev - *b) return std::nullopt;
  return keys;
}

std::int64_t Saver::save(json::object doc) {
  std::lock_guard lock(SAVE_LOCK);
  const auto world = world_id();
  const auto file = worlds_.data_path(world);
  const json::value* stored = nullptr;
  if (fs::exists(file)) {
    try {
      stored = &_current(file);
    } catch (const core::JsonError&) {
      stored = nullptr;  // a broken file is simply overwritten
    }
  }
  if (stored && stored->is_object() && !stored->get_object().empty())
    for (const auto& key : KEEP_KEYS)
      if (const auto* kept = stored->get_object().if_contains(key)) doc[key] = *kept;
  const std::int64_t rev = next_rev(world, stored ? rev_of(*stored) : 0);
  doc["rev"] = rev;
  // The stored world is not needed any more: its memory goes before the new one is written.
  _CACHE.erase(file.string());
  _write(file, world, std::make_shared<json::value>(std::move(doc)), {}, true);
  append_log(world, {rev, true, {}});
  return rev;
}

core::Result<json::object> Saver::save_patch(const json::object& patch) {
  std::lock_guard lock(SAVE_LOCK);
  const auto world = world_id();
  const auto file = worlds_.data_path(world);
  const bool exists = fs::exists(file);
  const json::value loaded = exists ? json::value() : worlds_.load(world);
  const json::value& stored = exists ? _current(file) : loaded;
  const std::int64_t rev = rev_of(stored);

  const auto nodes = patch_part(patch, "nodes");
  const auto meta = patch_part(patch, "meta");
  if (!nodes || !meta) return core::invalid("変更の形式が正しくありません");
  std::set<std::string> keys;
  for (const auto& kv : *nodes) keys.insert("n:" + std::string(kv.key()));
  for (const auto& kv : *meta) keys.insert("m:" + std::string(kv.key()));

  const auto* base_field = patch.if_contains("base");
  const json::value base = base_field ? *base_field : json::value();
  bool merged = false;
  if (!base_equals(base, rev)) {
    const auto changed = _changed_since(world, base, rev);
    std::set<std::string> clash;
    if (!changed)
      clash = keys;
    else
      std::set_intersection(changed->begin(), changed->end(), keys.begin(), keys.end(),
                            std::inserter(clash, clash.end()));
    if (!clash.empty())
      return core::Failure{core::FailureKind::conflict,
                           "conflict",
                           {{"rev", rev},
                            {"nodes", sorted_ids(clash, 'n', 50)},
                            {"meta", sorted_ids(clash, 'm', static_cast<std::size_t>(-1))}}};
    merged = true;
  }

  // The patch goes onto the cached document itself; should the write fail, the entry is
  // dropped so that the next reader parses the file again, which still holds the old world.
  std::shared_ptr<json::value> next;
  core::WorldWriter writer;
  if (exists) {
    auto& cached = _CACHE[file.string()];
    next = cached.doc;
    writer = std::move(cached.writer);
  } else {
    next = std::make_shared<json::value>(loaded);
  }
  for (const auto& kv : *nodes) writer.forget(kv.key());
  const std::int64_t new_rev = next_rev(world, rev);
  try {
    apply_patch(next->as_object(), *nodes, *meta, new_rev);
    _write(file, world, next, std::move(writer));
  } catch (...) {
    _CACHE.erase(file.string());
    throw;
  }
  append_log(world, {new_rev, false, std::move(keys)});
  return json::object{{"ok", true}, {"rev", new_rev}, {"merged", merged}};
}

std::int64_t Saver::current_rev() {
  const auto file = worlds_.data_path();
  if (!fs::exists(file)) return 0;
  std::lock_guard lock(SAVE_LOCK);
  return rev_of(_current(file));
}

}  // namespace vantorel::store
