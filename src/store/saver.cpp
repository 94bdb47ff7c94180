#include "store/saver.hpp"

#include "backup/day_copies.hpp"
#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"
#include "store/merge.hpp"
#include "store/sync.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

namespace vantorel::store {

namespace {

// Versions that arrived, joined one by one into what this device knew.
struct Gathered {
  json::object doc;                    // the join so far
  json::object held_here, held_other;  // topic id -> a version waiting for the person
  std::set<std::string> changed;       // keys whose value may differ from what this device knew
  std::set<std::string> unlike_file;   // keys whose value differs from the version in the file
  std::vector<std::string> taken, unreadable;

  void add_copy(const fs::path& copy, const json::object* base, const WrittenBefore& before) {
    std::optional<json::value> other;
    try {
      other = core::parse_json(core::read_file(copy));
    } catch (const std::exception&) {
    }
    if (!other || !other->is_object()) return unreadable.push_back(copy.filename().string());
    auto joined = join_worlds(base, doc, other->as_object(), before);
    take(joined, joined.unlike_kept, held_other);
    taken.push_back(copy.filename().string());
  }
  void add_file(const json::object& file, const json::object* base, const WrittenBefore& before) {
    auto joined = join_worlds(base, file, doc, before);
    unlike_file = joined.unlike_kept;
    take(joined, joined.unlike_other, held_here);
  }

 private:
  void take(Joined& joined, const std::set<std::string>& differs, json::object& held) {
    doc = std::move(joined.doc);
    for (auto& [id, version] : joined.held) held[id] = std::move(version);
    changed.insert(differs.begin(), differs.end());
  }
};

constexpr std::string_view REVISIONS_USED_UP =
    "この世界の版の番号が上限に達しているため、保存できません。以前の状態から新しい世界として開けま"
    "す。";

std::system_error missing(const fs::path& file) {
  return std::system_error(ENOENT, std::generic_category(), "stat " + file.string());
}

// Refreshes `<stem>.json.bak` from the current file when it is missing or over a minute old,
// so that within a burst of saves it keeps the state from before the burst. The copy is made
// beside it and renamed over it: a copy that fails (a full disk) leaves the old one whole.
void refresh_short_term_copy(const fs::path& file, TimePoint now) {
  if (!fs::exists(file)) return;
  const fs::path bak = layout::short_term_copy_of(file);
  const auto minute_ago =
      std::chrono::nanoseconds(now.time_since_epoch() - std::chrono::seconds(60));
  std::error_code ec;
  try {
    if (const auto stamp = core::stamp_of(bak); stamp && stamp->mtime_ns >= minute_ago.count())
      return;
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

// The keys of a patch that were changed since its base (`changed`): all of them when the log
// cannot tell what changed.
std::set<std::string> clashing(const std::optional<std::set<std::string>>& changed,
                               const std::set<std::string>& keys) {
  if (!changed) return keys;
  std::set<std::string> clash;
  std::set_intersection(changed->begin(), changed->end(), keys.begin(), keys.end(),
                        std::inserter(clash, clash.end()));
  return clash;
}

// The conflict answer: the current revision, at most 50 clashing topic ids and every clashing
// top-level key, each sorted.
core::Failure conflict(std::int64_t rev, const std::set<std::string>& clash) {
  return {core::FailureKind::conflict,
          core::FailureCode::conflict,
          "conflict",
          {{"rev", rev},
           {"nodes", sorted_ids(clash, 'n', 50)},
           {"meta", sorted_ids(clash, 'm', static_cast<std::size_t>(-1))}}};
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
  if (const auto n = core::as_integer(*rev)) return std::min(*n, MAX_REV);
  if (rev->is_double())
    return static_cast<std::int64_t>(
        std::clamp(rev->get_double(), -double(MAX_REV), double(MAX_REV)));
  return 0;
}

Saver::Saver(const Worlds& worlds, Clock now)
    : worlds_(worlds), now_(now), device_(worlds.home()) {}

// A world's file read until it stays the same during the read: a version half seen is never
// taken for one this saver wrote.
std::pair<json::value, core::FileStamp> read_steady(const Worlds& worlds, const std::string& world,
                                                    core::FileStamp stamp) {
  for (;;) {
    auto bytes = worlds.read(world);
    const auto after = worlds.stamp(world);
    if (!bytes || !after) throw missing(worlds.data_path(world));
    if (*after == stamp) return {worlds.parse(world, *bytes), stamp};
    stamp = *after;
  }
}

json::value& Saver::_current(const std::string& world, const fs::path& file, Copies copies) {
  const auto stamp = worlds_.stamp(world);
  if (!stamp) throw missing(file);
  auto& entry = _CACHE[file.string()];
  std::optional<json::value> incoming;
  if (!entry.doc) {
    auto [doc, seen] = read_steady(worlds_, world, *stamp);
    if (auto last = device_.last_if_replaced(world, file); last && last->is_object()) {
      // Another version arrived while this back end was not looking: it is taken in against
      // the one this device knew.
      entry = {{}, std::make_shared<json::value>(std::move(*last))};
      incoming = std::move(doc);
    } else {
      // A world first read is taken as the one every device has, unless conflict copies lie
      // beside it: then the devices went apart, and until another device's version comes in
      // there is no base (joins then delete nothing).
      entry = {seen,
               std::make_shared<json::value>(std::move(doc)),
               {},
               false,
               conflict_copies(file).empty()};
      restore_given(world, entry);
    }
  } else if (entry.stamp != *stamp) {
    incoming = read_steady(worlds_, world, *stamp).first;
  }
  const auto beside =
      incoming || copies == Copies::now ? conflict_copies(file) : std::vector<fs::path>();
  if (incoming || !beside.empty()) take_in(world, file, std::move(incoming), *stamp, beside);
  return *_CACHE[file.string()].doc;
}

void Saver::restore_given(const std::string& world, Cached& entry) {
  // A revision given to a version taken in but not written yet stays that version's number.
  const auto given = device_.given(world);
  if (given <= rev_of(*entry.doc) || !entry.doc->is_object()) return;
  entry.doc->as_object()["rev"] = given;
  entry.unwritten = true;
}

void Saver::take_in(const std::string& world, const fs::path& file,
                    std::optional<json::value> incoming, core::FileStamp stamp,
                    const std::vector<fs::path>& copies) {
  auto& entry = _CACHE[file.string()];
  const auto ours = entry.doc;
  auto base = device_.base(world);
  // A world not changed here since it was first read is itself what both devices came from.
  if (!base && entry.shared) base = ours->as_object();
  const auto before = [&](const std::string& key, const json::value& earlier,
                          const json::value& later) {
    return device_.wrote_in_turn(world, key, earlier, later);
  };
  // The copies first, against the base they went apart from; where both changed a topic, the
  // world's version stays and the copy's is held. Then a version in the file, which stays where
  // both changed a field, this device's being held: it is on the other device already.
  Gathered in{ours->as_object()};
  for (const auto& copy : copies) in.add_copy(copy, base ? &*base : nullptr, before);
  if (incoming)
    in.add_file(incoming->as_object(), base ? &*base : nullptr, before);
  else
    in.unlike_file = in.changed;

  const auto given = std::max(rev_of(*ours), last_rev(world));
  const auto file_rev = incoming ? rev_of(*incoming) : 0;
  const auto rev = in.changed.empty() ? std::max(given, file_rev) : std::max(file_rev, given + 1);
  in.doc["rev"] = rev;
  // The versions held for the person are stored before anything else changes: should that
  // fail, nothing is taken in and the next call tries again.
  // A copy's versions are another device's (this device's own copy holds what it already has);
  // where the file's version stays, the version held is this device's.
  if (!in.held_other.empty()) device_.hold(world, in.held_other, "other");
  if (!in.held_here.empty()) device_.hold(world, in.held_here, "here");
  auto doc = std::make_shared<json::value>(std::move(in.doc));
  // What the file lacks is written; a join that only records a number is not, since every
  // write travels back to the other device.
  if (!in.unlike_file.empty()) {
    _write(file, world, doc, {});
    device_.wrote(world, *doc, in.unlike_file);
  } else if (incoming) {
    entry = {stamp, doc, {}, rev != file_rev};
    if (entry.unwritten) device_.set_given(world, rev);
    device_.keep_last(world, file);
  }
  if (incoming) device_.set_base(world, *incoming);
  put_aside(copies);
  auto& outside = outside_[world];
  outside.copies.insert(outside.copies.end(), in.taken.begin(), in.taken.end());
  outside.unreadable.insert(outside.unreadable.end(), in.unreadable.begin(), in.unreadable.end());
  if (rev == given) return;
  append_log(world, {rev, given, false, std::move(in.changed)});
  outside.latest = true;
}

void Saver::put_aside(const std::vector<fs::path>& copies) {
  if (copies.empty()) return;
  // Kept, never deleted: what was taken in, and what could not be read, for a person to open.
  const auto kept = layout::merged_copies(worlds_.home());
  fs::create_directories(kept);
  for (const auto& copy : copies) fs::rename(copy, kept / copy.filename());
}

void Saver::keep_shared_base(const std::string& world, const fs::path& file) {
  auto& entry = _CACHE[file.string()];
  if (entry.doc && entry.shared) device_.start_base(world, *entry.doc);
  entry.shared = false;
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
  if (!stamp) throw missing(file);
  _CACHE[file.string()] = {*stamp, std::move(doc), std::move(writer)};
  device_.keep_last(world, file);
}

std::int64_t Saver::last_rev(const std::string& world) const {
  const auto it = _LOG.find(world);
  return it == _LOG.end() || it->second.empty() ? 0 : it->second.back().rev;
}

std::optional<std::int64_t> Saver::next_rev(const std::string& world, std::int64_t stored) const {
  const auto last = std::max(stored, last_rev(world));
  if (last >= MAX_REV) return std::nullopt;
  return last + 1;
}

void Saver::keep_unreadable(const UnreadableWorld& e) {
  const auto kept = layout::unreadable_kept(worlds_.home());
  const auto stamp =
      core::format_local(std::chrono::system_clock::to_time_t(now_()), "%Y%m%d-%H%M%S");
  for (const auto& place : {e.file, layout::temporary_of(e.file)}) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(place, ec))) continue;
    fs::create_directories(kept);
    auto to = kept / (stamp + "-" + place.filename().string());
    for (int n = 2; fs::exists(fs::symlink_status(to, ec)); ++n)
      to = kept / (stamp + "-" + std::to_string(n) + "-" + place.filename().string());
    fs::rename(place, to);
    std::fprintf(stderr, "Vantorel: 読み取れなかった %s を %s へ移して、新しく保存します\n",
                 place.c_str(), to.c_str());
  }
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
  // The log must lead from the base to the revision step by step (numbers may jump where a
  // version came from another device).
  std::set<std::string> keys;
  std::int64_t at = *b;
  for (const auto& entry : it == _LOG.end() ? empty : it->second) {
    if (entry.rev <= *b || entry.rev > rev) continue;
    if (entry.all_keys || entry.from != at) return std::nullopt;
    at = entry.rev;
    keys.insert(entry.keys.begin(), entry.keys.end());
  }
  if (at != rev) return std::nullopt;
  return keys;
}

core::Result<std::int64_t> Saver::save(const std::string& world, json::object doc) {
  std::lock_guard lock(SAVE_LOCK);
  const auto file = worlds_.data_path(world);
  const json::value* stored = nullptr;
  try {
    if (worlds_.stamp(world)) stored = &_current(world, file);
  } catch (const UnreadableWorld& e) {
    keep_unreadable(e);  // a whole world replaces it; what lay there goes to the backups first
  }
  const bool known = stored && !stored->get_object().empty();
  if (known)
    for (const auto& key : KEEP_KEYS)
      if (const auto* kept = stored->get_object().if_contains(key)) doc[key] = *kept;
  const std::int64_t from = stored ? rev_of(*stored) : 0;
  const auto given = next_rev(world, from);
  if (!given) return core::declined(core::FailureCode::revisions_used_up, REVISIONS_USED_UP);
  const std::int64_t rev = *given;
  doc["rev"] = rev;
  const auto keys = changed_keys(known ? stored->get_object() : json::object(), doc);
  if (stored) keep_shared_base(world, file);
  // The stored world is not needed any more: its memory goes before the new one is written.
  _CACHE.erase(file.string());
  auto next = std::make_shared<json::value>(std::move(doc));
  _write(file, world, next, {}, true);
  device_.wrote(world, *next, keys);
  outside_[world].latest = false;
  append_log(world, {rev, from, true, {}});
  return rev;
}

core::Result<json::object> Saver::save_patch(const std::string& world, const json::object& patch) {
  std::lock_guard lock(SAVE_LOCK);
  const auto file = worlds_.data_path(world);
  const bool exists = worlds_.stamp(world).has_value();
  const json::value loaded = exists ? json::value() : worlds_.load(world);
  const json::value& stored = exists ? _current(world, file) : loaded;
  const std::int64_t rev = rev_of(stored);
  const auto new_rev = next_rev(world, rev);
  if (!new_rev) return core::declined(core::FailureCode::revisions_used_up, REVISIONS_USED_UP);

  const auto nodes = patch_part(patch, "nodes");
  const auto meta = patch_part(patch, "meta");
  // Without its root a world could never be read back as one.
  const auto* root = nodes ? nodes->if_contains("root") : nullptr;
  if (!nodes || !meta || (root && root->is_null()))
    return core::invalid(core::FailureCode::invalid_request, "変更の形式が正しくありません");
  std::set<std::string> keys;
  for (const auto& kv : *nodes) keys.insert("n:" + std::string(kv.key()));
  for (const auto& kv : *meta) keys.insert("m:" + std::string(kv.key()));

  const auto* base_field = patch.if_contains("base");
  const json::value base = base_field ? *base_field : json::value();
  // A patch on an older revision merges when nothing it touches changed since.
  const bool merged = !base_equals(base, rev);
  if (merged)
    if (const auto clash = clashing(_changed_since(world, base, rev), keys); !clash.empty())
      return conflict(rev, clash);

  // The patch goes onto the cached document itself; should the write fail, the entry is
  // dropped so that the next reader parses the file again, which still holds the old world.
  std::shared_ptr<json::value> next;
  core::WorldWriter writer;
  if (exists) keep_shared_base(world, file);
  if (exists) {
    auto& cached = _CACHE[file.string()];
    next = cached.doc;
    writer = std::move(cached.writer);
  } else {
    next = std::make_shared<json::value>(loaded);
  }
  for (const auto& kv : *nodes) writer.forget(kv.key());
  try {
    apply_patch(next->as_object(), *nodes, *meta, *new_rev);
    _write(file, world, next, std::move(writer));
  } catch (...) {
    _CACHE.erase(file.string());
    throw;
  }
  device_.wrote(world, *next, keys);
  outside_[world].latest = false;
  append_log(world, {*new_rev, rev, false, std::move(keys)});
  return json::object{{"ok", true}, {"rev", *new_rev}, {"merged", merged}};
}

std::int64_t Saver::_rev_now(const std::string& world, const fs::path& file) {
  if (!worlds_.stamp(world)) return 0;
  return rev_of(_current(world, file, Copies::now));
}

void Saver::look(const std::string& world) {
  std::lock_guard lock(SAVE_LOCK);
  _rev_now(world, worlds_.data_path(world));
}

std::int64_t Saver::current_rev(const std::string& world) {
  std::lock_guard lock(SAVE_LOCK);
  return _rev_now(world, worlds_.data_path(world));
}

json::object Saver::state(const std::string& world) {
  std::lock_guard lock(SAVE_LOCK);
  const auto rev = _rev_now(world, worlds_.data_path(world));
  auto& outside = outside_[world];
  json::object out{{"rev", rev},
                   {"outside", outside.latest},
                   {"held", device_.held_count(world)},
                   {"copies", std::move(outside.copies)},
                   {"unreadable", std::move(outside.unreadable)}};
  outside.copies = {};
  outside.unreadable = {};
  return out;
}

std::string Saver::answer(const std::string& world) {
  std::unique_lock lock(SAVE_LOCK);
  const auto file = worlds_.data_path(world);
  // The version answered is the one later versions are told apart from: the saver knows it
  // from here on. It is answered as the file holds it unless its revision is not written yet.
  if (worlds_.stamp(world)) {
    const auto& doc = _current(world, file);
    if (_CACHE[file.string()].unwritten) return core::write_compact_json(doc);
  }
  lock.unlock();
  return worlds_.load_answer(world);
}

json::object Saver::held(const std::string& world) {
  std::lock_guard lock(SAVE_LOCK);
  const auto file = worlds_.data_path(world);
  auto held = device_.held(world);
  json::object versions, from;
  if (held.empty() || !worlds_.stamp(world)) return {{"nodes", versions}, {"from", from}};
  // A held version the world has come to show (chosen on the other device) waits no more.
  const auto& nodes = core::fields::nodes(_current(world, file));
  std::set<std::string> shown;
  for (const auto& [id, entry] : held) {
    const auto& version = core::fields::value(entry.as_object(), "version");
    if (const auto* topic = nodes.if_contains(id); topic && *topic == version) {
      shown.emplace(id);
      continue;
    }
    versions[id] = version;
    from[id] = core::fields::value(entry.as_object(), "from");
  }
  if (!shown.empty()) device_.release(world, shown);
  return {{"nodes", std::move(versions)}, {"from", std::move(from)}};
}

void Saver::release(const std::string& world, const std::set<std::string>& ids) {
  std::lock_guard lock(SAVE_LOCK);
  device_.release(world, ids);
}

}  // namespace vantorel::store
