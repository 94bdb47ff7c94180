#pragma once
// What the fuzz targets share: a check that stops the run on a broken invariant, the process's
// temporary folder, the input cut into parts, and the shapes every answer has. Each target runs
// its inputs one after another on one thread.

#include "core/failure.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stops the run with the broken invariant and its place; libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace fuzz {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace core = vantorel::core;

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator`; as many parts as separators plus one.
inline std::vector<std::string_view> parts(std::string_view input, std::string_view separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = input.find(separator);
    out.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return out;
    input.remove_prefix(at + separator.size());
  }
}

// A folder of this process in the temporary folder (TMPDIR), made at the first use and removed
// with what it holds when the process ends. Targets empty it after each input.
class Scratch {
 public:
  static const fs::path& path() {
    static const Scratch scratch;
    return scratch.path_;
  }
  // Removes everything in the folder; the folder stays.
  static void clear() {
    for (const auto& entry : fs::directory_iterator(path())) fs::remove_all(entry.path());
  }

 private:
  Scratch() {
    auto made = core::make_fresh_folder(fs::temp_directory_path(), "vantorel-fuzz-");
    FUZZ_CHECK(made.has_value());
    path_ = std::move(*made);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path path_;
};

// The text parsed, or nothing when it is no JSON.
inline std::optional<json::value> parsed(std::string_view text) {
  try {
    return core::parse_json(text);
  } catch (const core::JsonError&) {
    return std::nullopt;
  }
}

// Every text and key of a value is UTF-8.
inline bool all_utf8(const json::value& v) {
  if (const auto* s = v.if_string()) return core::is_valid_utf8(*s);
  if (const auto* a = v.if_array()) {
    for (const auto& e : *a)
      if (!all_utf8(e)) return false;
  }
  if (const auto* o = v.if_object()) {
    for (const auto& kv : *o)
      if (!core::is_valid_utf8(kv.key()) || !all_utf8(kv.value())) return false;
  }
  return true;
}

// A text of at most `n` code points.
inline bool text_within(const json::value& v, std::size_t n) {
  return v.is_string() && core::is_valid_utf8(v.get_string()) &&
         core::code_point_count(v.get_string()) <= n;
}

// An object with exactly these members (in any order).
inline bool has_exactly(const json::object& o, std::initializer_list<std::string_view> keys) {
  if (o.size() != keys.size()) return false;
  for (const auto key : keys)
    if (!o.contains(key)) return false;
  return true;
}

// A failure the page reads: {"error": message, "code": name} with further members only where
// the kind has them, and a message to show.
inline bool is_error_answer(const json::value& v) {
  const auto* o = v.if_object();
  if (!o) return false;
  const auto* error = o->if_contains("error");
  const auto* code = o->if_contains("code");
  return error && error->is_string() && !error->get_string().empty() &&
         core::is_valid_utf8(error->get_string()) && code && code->is_string() &&
         !code->get_string().empty();
}

// A declined failure of a feature: kind declined, a message to show, no further members.
inline bool is_declined(const core::Failure& f) {
  return f.kind == core::FailureKind::declined && f.details.empty() &&
         is_error_answer(core::as_json(f));
}

// A world as a save may store it: an object whose `nodes` is an object holding the root.
inline bool is_world(const json::value& doc) {
  const auto* o = doc.if_object();
  const auto* nodes = o ? o->if_contains("nodes") : nullptr;
  return nodes && nodes->is_object() && nodes->get_object().contains("root");
}

}  // namespace fuzz
