#include "store/catalogue.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "store/sync.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace vantorel::store {

namespace {

using namespace std::chrono;

constexpr std::string_view NOT_FOUND = "見つかりません";

std::int64_t ms_of(TimePoint t) {
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// The names of the `*.json` entries directly in a folder, in byte order: every one, or only
// the regular files; a missing folder has none.
std::vector<std::string> json_files(const fs::path& folder, bool regular_only = true) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    std::error_code type_ec;
    if (name.size() > 5 && name.ends_with(layout::WORLD_EXTENSION) &&
        (!regular_only || it->is_regular_file(type_ec)))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True when something lies at `path` (a link, even one leading nowhere, counts).
bool taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string without_json(const std::string& name) {
  return name.substr(0, name.size() - 5);
}

// The document of a file, or nothing when it cannot be read or is not JSON in UTF-8.
std::optional<json::value> try_read(const fs::path& file) {
  try {
    const auto bytes = read_settled(file);
    return bytes ? std::optional(core::parse_json(*bytes)) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // a broken file is left out of the listing and left on disk
  }
}

// The modification time of a file, 0 when it cannot be looked at.
std::int64_t mtime_ms(const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  return ec ? 0 : duration_cast<milliseconds>(file_clock::to_sys(t).time_since_epoch()).count();
}

// The last component of a text taken as a path ("" for a name ending in a separator). Both
// separators count on every system, so that a name means the same file everywhere. Names
// holding a NUL byte (which the file system would cut short) or a drive colon are refused.
std::optional<std::string> last_component(const json::value& v) {
  const auto text = core::text_form(v);
  if (text.find_first_of(std::string_view(":\0", 2)) != std::string::npos) return std::nullopt;
  const auto slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A 14-digit local time stamp (YYYYMMDDhhmmss) read back, or nothing when it is no real time.
std::optional<TimePoint> read_stamp(std::string_view s) {
  if (s.size() != 14 || !all_digits(s)) return std::nullopt;
  const auto num = [&](std::size_t pos, std::size_t len) {
    return std::stoi(std::string(s.substr(pos, len)));
  };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(8, 2);
  tm.tm_min = num(10, 2);
  tm.tm_sec = num(12, 2);
  tm.tm_isdst = -1;
  const year_month_day date{year(tm.tm_year + 1900), month(tm.tm_mon + 1), day(tm.tm_mday)};
  if (!date.ok() || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) return std::nullopt;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return system_clock::from_time_t(t);
}

// `<stem>__<stamp>.json` split at the last "__": {id part, stamp part}.
std::pair<std::string, std::string> split_trash_name(const std::string& name) {
  const auto stem = without_json(name);
  const auto cut = stem.rfind("__");
  if (cut == std::string::npos) return {"", stem};
  return {stem.substr(0, cut), stem.substr(cut + 2)};
}

// A world's row of the list; empty when its file went away meanwhile. A world that cannot be
// read is listed with what is wrong ("unreadable") and its file.
json::object world_entry(const Worlds& worlds, const std::string& id) {
  json::object entry{{"id", id}};
  try {
    const auto bytes = worlds.read(id);
    if (!bytes) return {};
    const auto doc = worlds.parse(id, *bytes);
    entry["name"] = world_name(doc, id);
    entry["count"] = topic_count(doc);
  } catch (const UnreadableWorld& e) {
    report_unreadable(e);
    entry["name"] = world_name(json::object(), id);
    entry["count"] = -1;
    entry["unreadable"] = e.why;
    entry["file"] = e.place;
  }
  entry["updated"] = mtime_ms(worlds.data_path(id));
  return entry;
}

// The given name, or the default when absent or empty; trimmed, then cut to 40 characters.
std::string new_world_name(const json::value& name) {
  std::string text = name.is_null() ? std::string() : core::text_form(name);
  if (text.empty()) text = "新しい世界";
  return std::string(core::cut(core::trim(text), 40));
}

// Template nodes stamped with the creation time; posts get now + position so they keep order.
json::value stamped_nodes(json::value nodes, std::int64_t now) {
  auto* obj = nodes.if_object();
  if (!obj) return nodes;
  for (auto& [key, node] : *obj) {
    auto* n = node.if_object();
    if (!n) continue;
    (*n)["created"] = now;
    (*n)["updated"] = now;
    auto* posts = n->if_contains("posts");
    if (!posts || !posts->is_array()) continue;
    std::int64_t i = 0;
    for (auto& post : posts->get_array()) {
      if (auto* p = post.if_object()) (*p)["at"] = now + i;
      ++i;
    }
  }
  return nodes;
}

// Takes the nodes and links of a template file into the new world, when the file exists.
void apply_template(json::object& world, const fs::path& templates, const json::value& name,
                    std::int64_t now) {
  if (name.is_null() || (name.is_string() && name.get_string().empty())) return;
  const auto base = last_component(name);
  if (!base) return;
  const auto file = templates / (*base + std::string(layout::WORLD_EXTENSION));
  if (!fs::is_regular_file(file)) return;
  const auto doc = core::parse_json(core::read_file(file));
  if (const auto* nodes = core::fields::member(doc, "nodes"); nodes && nodes->is_object())
    world["nodes"] = stamped_nodes(*nodes, now);
  const auto* links = core::fields::member(doc, "links");
  world["links"] = links && links->is_array() ? *links : json::array();
}

// A trash name for `w` that is still free: the deletion stamp, moved on by a second while an
// earlier deletion of the same world in the same second holds the name.
fs::path free_trash_name(const fs::path& trash, const std::string& w, TimePoint now) {
  for (;; now += seconds(1)) {
    auto path = trash / (w + "__" + local_stamp(now) + std::string(layout::WORLD_EXTENSION));
    if (!fs::exists(fs::symlink_status(path))) return path;
  }
}

// The trash file named by a request, when it is a regular `*.json` file directly in the trash.
std::optional<std::string> trash_file_name(const fs::path& trash, const json::value& fname) {
  if (fname.is_null()) return std::nullopt;
  const auto name = last_component(fname);
  if (!name || name->size() <= 5 || !name->ends_with(layout::WORLD_EXTENSION)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(trash / *name, ec))) return std::nullopt;
  return name;
}

}  // namespace

std::string local_stamp(TimePoint t) {
  return core::format_local(system_clock::to_time_t(t), "%Y%m%d%H%M%S");
}

std::string new_world_id(const Worlds& worlds, TimePoint now) {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<unsigned> hex4(0, 0xffff);
  for (;;) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", hex4(random));
    auto id = "w" + local_stamp(now) + digits;
    if (!fs::exists(fs::symlink_status(worlds.data_path(id)))) return id;
  }
}

std::string world_name(const json::value& doc, const std::string& id) {
  const auto* name = core::fields::member(doc, "name");
  if (name && core::is_true(*name)) return core::text_form(*name);
  return id == "main" ? "最初の世界" : id;
}

std::vector<std::string> world_ids(const Worlds& worlds) {
  std::vector<std::string> ids;
  // Whatever lies in a world's place makes it a world of the list, readable or not; the main
  // world also when only the temporary of its first write is there.
  const auto main = worlds.main_file();
  if (taken(main) || taken(layout::temporary_of(main)) || being_replaced(main))
    ids.push_back("main");
  auto names = json_files(worlds.worlds_folder(), false);
  // A world that the sync tool is replacing is there, though its file may be gone for a moment.
  for (auto& name : names_being_replaced(worlds.worlds_folder()))
    if (name.ends_with(layout::WORLD_EXTENSION)) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) {
    auto id = without_json(name);
    // A file no world id reaches could be neither opened nor saved by the client.
    if (is_world_id(id) && id != "main") ids.push_back(std::move(id));
  }
  return ids;
}

json::array list_worlds(const Worlds& worlds) {
  json::array list;
  for (const auto& id : world_ids(worlds)) {
    if (auto entry = world_entry(worlds, id); !entry.empty()) list.push_back(std::move(entry));
  }
  return list;
}

void report_unreadable_worlds(const Worlds& worlds) {
  for (const auto& id : world_ids(worlds)) world_entry(worlds, id);
}

json::array list_templates(const fs::path& templates) {
  json::array list;
  for (const char* id : {"personal", "team"}) {
    const auto file = templates / (std::string(id) + std::string(layout::WORLD_EXTENSION));
    if (!fs::exists(file)) continue;
    const auto doc = core::parse_json(core::read_file(file));
    const auto* name = core::fields::member(doc, "name");
    const auto* desc = core::fields::member(doc, "template_desc");
    json::object entry;
    entry["id"] = id;
    entry["name"] = name ? *name : json::value(id);
    entry["desc"] = desc ? *desc : json::value("");
    entry["count"] = topic_count(doc);
    list.push_back(std::move(entry));
  }
  return list;
}

json::object new_world(const Worlds& worlds, const fs::path& templates, const json::value& name,
                       const json::value& template_name, TimePoint now) {
  auto doc = empty_world(new_world_name(name));
  apply_template(doc.as_object(), templates, template_name, ms_of(now));
  return add_world(worlds, std::move(doc), now);
}

json::object add_world(const Worlds& worlds, json::value doc, TimePoint now) {
  fs::create_directories(worlds.worlds_folder());
  const auto id = new_world_id(worlds, now);
  doc.as_object().erase("rev");
  const auto file = worlds.data_path(id);
  core::replace_file(file, layout::temporary_of(file), core::write_world_json(doc));
  return {{"id", id}};
}

core::Result<json::object> delete_world(const Worlds& worlds, Saver& saver, const json::value& w,
                                        TimePoint now) {
  const auto* id = w.if_string();
  if (!id || *id == "main" || !is_world_id(*id))
    return core::declined(core::FailureCode::forbidden, "この世界は消せません");
  const std::string world(*id);
  const auto file = worlds.data_path(world);
  const auto lock = saver.catalogue_lock();
  if (!fs::exists(file)) return core::declined(core::FailureCode::not_found, NOT_FOUND);
  const auto trash = layout::trash(worlds.home());
  fs::create_directories(trash);
  fs::rename(file, free_trash_name(trash, world, now));
  fs::remove(layout::short_term_copy_of(file));
  return json::object{{"ok", true}};
}

json::array list_trash_worlds(const Worlds& worlds, TimePoint now) {
  const auto trash = layout::trash(worlds.home());
  auto names = json_files(trash);
  std::reverse(names.begin(), names.end());
  json::array list;
  for (const auto& name : names) {
    const auto [id, stamp] = split_trash_name(name);
    const auto deleted = read_stamp(stamp);
    if (!deleted) continue;
    if (floor<days>(now - *deleted).count() > TRASH_DAYS) {
      fs::remove(trash / name);
      continue;
    }
    const auto doc = try_read(trash / name);
    if (!doc) continue;
    const auto* doc_name = core::fields::member(*doc, "name");
    json::object entry;
    entry["file"] = name;
    entry["name"] = doc_name ? *doc_name : json::value(id);
    entry["count"] = topic_count(*doc);
    entry["deleted"] = ms_of(*deleted);
    list.push_back(std::move(entry));
  }
  return list;
}

core::Result<json::object> restore_world(const Worlds& worlds, Saver& saver,
                                         const json::value& fname, TimePoint now) {
  const auto trash = layout::trash(worlds.home());
  const auto lock = saver.catalogue_lock();
  const auto name = trash_file_name(trash, fname);
  if (!name) return core::declined(core::FailureCode::not_found, NOT_FOUND);
  auto id = split_trash_name(*name).first;
  fs::create_directories(worlds.worlds_folder());
  if (!is_world_id(id) || id == "main" || fs::exists(fs::symlink_status(worlds.data_path(id))))
    id = new_world_id(worlds, now);
  fs::rename(trash / *name, worlds.data_path(id));
  return json::object{{"id", id}};
}

}  // namespace vantorel::store
