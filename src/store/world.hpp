#pragma once
// World documents: where each world's file lives, the request's current world, and reading a
// world. Worlds is immutable after construction and shared by all request threads; reading
// takes no lock because files are only ever replaced whole.

#include "core/json.hpp"
#include "core/layout.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

using TimePoint = std::chrono::system_clock::time_point;

// The current world of the request running on this thread, set by the request frame.
struct RequestContext {
  std::string world;
};
extern thread_local RequestContext CTX;

// True for "main" and for 1 to 40 ASCII letters, digits, "_" or "-".
bool is_world_id(std::string_view id);

// The current world: CTX.world when it is a world id, otherwise "main".
std::string world_id();

// A fresh world: name, a root node "はじまり" at 0,0, no links, no rev.
json::value empty_world(std::string_view name);

// The number of topics of a document: entries of `nodes` minus the root; -1 without `nodes`.
std::int64_t topic_count(const json::value& doc);

class Worlds {
 public:
  // The data home; it is created (with missing parents) here. Throws when that fails.
  explicit Worlds(fs::path home);

  const fs::path& home() const { return home_; }
  fs::path main_file() const { return home_ / layout::MAIN_WORLD; }
  fs::path worlds_folder() const { return layout::worlds(home_); }

  // The file of world `w`, which must satisfy is_world_id.
  fs::path data_path(std::string_view w) const;
  fs::path data_path() const { return data_path(world_id()); }

  // The document of world `w` read afresh, or the unsaved empty world ("最初の世界" for main,
  // "新しい世界" otherwise) when its file does not exist. Throws when the file is unreadable or
  // not JSON: a damaged world is never replaced by an empty one through a read.
  json::value load(std::string_view w) const;
  json::value load() const { return load(world_id()); }

  // load() of the current world in the one-line answer form, for GET /api/data: the file is
  // rewritten as it is read, which on a large world costs a fraction of building its values.
  std::string load_answer() const;

 private:
  fs::path home_;
};

}  // namespace vantorel::store
