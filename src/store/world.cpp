/*
 * Reads world files from the data home and turns what goes wrong into UnreadableWorld. check_place
 * inspects the place first, following a link only when its target lies inside the home. look_at
 * runs it before any read or stamp and turns system errors into the same exception. parse accepts
 * only JSON objects whose nodes are an object when present. A missing file loads as a fresh empty
 * world, while a damaged one always throws. report_unreadable shares a mutex-guarded set between
 * threads so each file and reason is printed once.
 */
#include "store/world.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "store/sync.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace vantorel::store {

namespace {

// What the person is told about a file the system refused to open or read.
std::string refusal(const std::error_code& ec) {
  // Only the errno value is compared, so any error category with a matching number gets the same
  // sentence; every other code falls to the generic "cannot open".
  switch (ec.value()) {
    case EACCES:
    case EPERM:
      return "読み取りが許されていません";
    case EISDIR:
      return "ファイルではなくフォルダーです";
    case ELOOP:
      return "リンクが輪になっています";
    case EIO:
      return "ディスクから読み取れません";
    default:
      return "開けません";
  }
}

// True when `path` (made canonical) lies inside `folder` (made canonical).
bool lies_inside(const fs::path& path, const fs::path& folder) {
  // Both paths are walked component by component; the folder is an ancestor (or the path itself)
  // only when all of its components were matched before the path ran out.
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

UnreadableWorld::UnreadableWorld(std::string world, fs::path file, std::string place,
                                 std::string why)
    : std::runtime_error("cannot read " + file.string() + ": " + why),
      world(std::move(world)),
      file(std::move(file)),
      place(std::move(place)),
      why(std::move(why)) {}

// The sentence shown to the person quotes the relative place, not the absolute file, and the extra
// fields carry both the id and that place.
core::Failure UnreadableWorld::failure() const {
  return {core::FailureKind::unreadable,
          core::FailureCode::unreadable_world,
          "世界のファイル「" + place + "」を読み取れません（" + why +
              "）。ファイルはそのまま残しています。",
          {{"world", world}, {"file", place}}};
}

// The key joins file and reason with a newline, so the same file failing for a new reason is
// reported again. The static mutex makes the check-and-insert atomic across request threads.
void report_unreadable(const UnreadableWorld& e) {
  static std::mutex lock;
  static std::set<std::string> told;
  const std::lock_guard guard(lock);
  if (!told.insert(e.file.string() + "\n" + e.why).second) return;
  std::fprintf(stderr, "Vantorel: 世界 %s のファイル %s を読み取れません（%s）\n", e.world.c_str(),
               e.file.c_str(), e.why.c_str());
}

bool is_world_id(std::string_view id) {
  // Empty and 41+ character ids are refused before any character is looked at; "a.b" fails on the
  // dot, "Main-2" passes.
  if (id.empty() || id.size() > 40) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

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

// A document with no nodes at all still counts; an array under nodes, or a top-level array, does
// not.
bool is_world_document(const json::value& doc) {
  const auto* obj = doc.if_object();
  const auto* nodes = obj ? obj->if_contains("nodes") : nullptr;
  return obj && (!nodes || nodes->is_object());
}

bool is_whole_world(const json::value& doc) {
  const auto* nodes = core::fields::member(doc, "nodes");
  return nodes && nodes->is_object() && nodes->get_object().contains("root");
}

// The count excludes the root, so {"root", "a", "b"} gives 2. An empty nodes object also gives -1,
// the same as having no nodes.
std::int64_t topic_count(const json::value& doc) {
  const auto* nodes = core::fields::member(doc, "nodes");
  if (!nodes || !nodes->is_object()) return -1;
  return static_cast<std::int64_t>(nodes->get_object().size()) - 1;
}

// Creation runs in the constructor, so every later path under home_ has an existing parent folder.
Worlds::Worlds(fs::path home) : home_(std::move(home)) {
  fs::create_directories(home_);
}

fs::path Worlds::data_path(std::string_view w) const {
  return home_ / layout::world_place(w);
}

UnreadableWorld Worlds::unreadable(std::string_view w, std::string why) const {
  return {std::string(w), data_path(w), layout::world_place(w).generic_string(), std::move(why)};
}

void Worlds::check_place(std::string_view w) const {
  const auto file = data_path(w);
  const auto refuse = [&](std::string why) { throw unreadable(w, std::move(why)); };
  std::error_code ec;
  // symlink_status looks at the link itself, not its target, so a link is seen as a link and
  // judged below rather than silently followed.
  auto status = fs::symlink_status(file, ec);
  // A missing file is not an error here; any other failure to look at the place is refused.
  if (ec && ec != std::errc::no_such_file_or_directory) refuse(refusal(ec));
  if (!fs::exists(status)) {
    // A first write that never finished: what it left is all there is of the world.
    const auto temporary = layout::temporary_of(file);
    // ec may be set by this call; exists() on the resulting status is then false, so a temporary
    // that cannot be looked at is treated as absent.
    if (fs::exists(fs::symlink_status(temporary, ec)))
      refuse("書きかけのファイル " + temporary.filename().string() + " だけが残っています");
    return;
  }
  if (fs::is_symlink(status)) {
    // canonical resolves the whole chain, so a loop or a dangling target fails here before the
    // home check.
    const auto target = fs::canonical(file, ec);
    if (ec) refuse(ec.value() == ELOOP ? "リンクが輪になっています" : "リンク先がありません");
    const auto home = fs::canonical(home_, ec);
    // Both sides are canonical so that links inside the home, or a home reached through a link,
    // still compare component by component.
    if (ec || !lies_inside(target, home)) refuse("データの場所の外を指すリンクです");
    // From here status describes the target, so the folder and regular-file checks below apply to
    // what the link leads to.
    status = fs::status(target, ec);
  }
  if (fs::is_directory(status)) refuse("ファイルではなくフォルダーです");
  if (!fs::is_regular_file(status)) refuse("ふつうのファイルではありません");
}

template <class Look>
auto Worlds::look_at(std::string_view w, Look look) const -> decltype(look(fs::path())) {
  // check_place runs outside the try block, so its UnreadableWorld passes through unchanged; only
  // system errors raised while looking are translated.
  check_place(w);
  try {
    return look(data_path(w));
  } catch (const std::system_error& e) {
    throw unreadable(w, refusal(e.code()));
  }
}

std::optional<std::string> Worlds::read(std::string_view w) const {
  return look_at(w, [](const fs::path& file) { return read_settled(file); });
}

std::optional<core::FileStamp> Worlds::stamp(std::string_view w) const {
  return look_at(w, [](const fs::path& file) { return settled_stamp(file); });
}

json::value Worlds::parse(std::string_view w, std::string_view bytes) const {
  json::value doc;
  try {
    doc = core::parse_json(bytes);
  } catch (const core::JsonError&) {
    // An empty file and malformed bytes are told apart only by length, giving two different
    // reasons.
    throw unreadable(w, bytes.empty() ? "中身が空です" : "壊れています");
  }
  if (!is_world_document(doc)) throw unreadable(w, "世界のデータの形をしていません");
  return doc;
}

json::value Worlds::load(std::string_view w) const {
  const auto bytes = read(w);
  // Only a missing file reaches this; read() already threw for anything unreadable, so a damaged
  // world is never replaced by an empty one.
  if (!bytes) return empty_world(w == "main" ? "最初の世界" : "新しい世界");
  return parse(w, *bytes);
}

std::string Worlds::load_answer(std::string_view w) const {
  const auto bytes = read(w);
  // load() reads the file again; it returns the empty world unless the file appeared between the
  // two reads.
  if (!bytes) return core::write_compact_json(load(w));
  std::string text;
  try {
    // A parse error leaves text empty, so the check below sends it to parse() for a precise reason
    // instead.
    text = core::compact_json_text(*bytes);
  } catch (const core::JsonError&) {
  }
  // Only the first character is checked: a compacted JSON object always starts with '{', while
  // arrays and scalars do not.
  if (text.starts_with('{')) return text;
  parse(w, *bytes);  // throws, saying what is wrong
  // Reached only when parse() accepts bytes that did not compact into an object; the general
  // "damaged" reason then covers it.
  throw unreadable(w, "壊れています");
}

}  // namespace vantorel::store
