#pragma once
// World documents: where each world's file lives, which ids name a world, and reading a
// world. Worlds is immutable after construction and shared by all request threads; reading
// takes no lock because files are only ever replaced whole.

#include "core/failure.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

using TimePoint = std::chrono::system_clock::time_point;

// True for "main" and for 1 to 40 ASCII letters, digits, "_" or "-".
bool is_world_id(std::string_view id);

// A fresh world: name, a root node "はじまり" at 0,0, no links, no rev.
json::value empty_world(std::string_view name);

// True for a document that can be a world: an object whose `nodes`, when it has them, are an
// object.
bool is_world_document(const json::value& doc);

// True for a document that can replace a world as a whole: an object whose `nodes` are an
// object holding the root. Anything less would replace the stored world with nothing.
bool is_whole_world(const json::value& doc);

// The number of topics of a document: entries of `nodes` minus the root; -1 without `nodes`.
std::int64_t topic_count(const json::value& doc);

// A world whose place holds something that cannot be read as a world: a file that is not a JSON
// object in UTF-8 (or is nested too deep), one this account may not read, a folder, a link
// leading nowhere, round in a loop or out of the data home, or only the temporary of an
// unfinished first write. Every read of a world throws it, and nothing is written over it; the
// request frame answers it as a failure that names the world and its file.
class UnreadableWorld : public std::runtime_error {
 public:
  UnreadableWorld(std::string world, fs::path file, std::string place, std::string why);
  const std::string world;  // its id
  const fs::path file;      // its file
  const std::string place;  // the same, relative to the data home ("worlds/<id>.json")
  const std::string why;    // what is wrong, in Japanese
  // {"error": sentence, "code": "unreadable_world", "world", "file"}.
  core::Failure failure() const;
};

// Names an unreadable world on standard error, once for each place and reason.
void report_unreadable(const UnreadableWorld& e);

// The highest revision a world may reach: the largest integer the page reads exactly. A save
// that would pass it is refused (only a damaged file holds such a number).
inline constexpr std::int64_t MAX_REV = 9007199254740991;  // 2^53 - 1

class Worlds {
 public:
  // The data home; it is created (with missing parents) here. Throws when that fails.
  explicit Worlds(fs::path home);

  const fs::path& home() const { return home_; }
  fs::path main_file() const { return home_ / layout::MAIN_WORLD; }
  fs::path worlds_folder() const { return layout::worlds(home_); }

  // The file of world `w`, which must satisfy is_world_id.
  fs::path data_path(std::string_view w) const;

  // Throws UnreadableWorld when the place of world `w` holds something other than a file this
  // process can open, or nothing but a leftover temporary.
  void check_place(std::string_view w) const;
  // The bytes of world `w`'s file, read as settled (sync.hpp); nothing when it has none.
  // Throws UnreadableWorld as check_place does, and when the file cannot be read.
  std::optional<std::string> read(std::string_view w) const;
  // The stamp of world `w`'s file, looked at as settled; nothing when it has none. Throws
  // UnreadableWorld as read() does.
  std::optional<core::FileStamp> stamp(std::string_view w) const;
  // The world in `bytes` read from the file of `w`. Throws UnreadableWorld unless they are a world
  // document (is_world_document) in JSON and UTF-8.
  json::value parse(std::string_view w, std::string_view bytes) const;

  // The document of world `w` read afresh, or the unsaved empty world ("最初の世界" for main,
  // "新しい世界" otherwise) when its file does not exist. Throws UnreadableWorld when it cannot
  // be read: a damaged world is never replaced by an empty one through a read.
  json::value load(std::string_view w) const;

  // load(w) in the one-line answer form, for GET /api/data: the file is rewritten as it is
  // read, which on a large world costs a fraction of building its values. Only the text is
  // looked at (a JSON object): the saver reads the world whole before it answers with this.
  std::string load_answer(std::string_view w) const;

 private:
  UnreadableWorld unreadable(std::string_view w, std::string why) const;
  // `look` at the file of `w` once its place holds a file; a refusal of the system throws
  // UnreadableWorld.
  template <class Look>
  auto look_at(std::string_view w, Look look) const -> decltype(look(fs::path()));

  fs::path home_;
};

}  // namespace vantorel::store
