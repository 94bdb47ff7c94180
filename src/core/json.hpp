#pragma once
// JSON values for the whole back end: a reader with exact number round trips and two writers
// (the world-file form and the one-line answer form). All functions are pure and thread-safe.

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantorel::core {

namespace json = boost::json;

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t JSON_MAX_DEPTH = 1000;

// Thrown by parse_json for text that is not one valid JSON value in UTF-8.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text. Floating-point numbers are read exactly (std::from_chars); numbers
// that overflow a double, invalid UTF-8, nesting deeper than JSON_MAX_DEPTH and trailing text
// are refused. On duplicate keys the last value wins. Throws JsonError on failure.
json::value parse_json(std::string_view text);

// The world-file form: one space of indentation per level, every member and element on its
// own line, raw UTF-8, no final line break.
std::string write_world_json(const json::value& v);

// The world-file form for a document written again and again with few changes between: the
// text of each member of its `nodes` object is kept and made afresh only for topics named to
// forget() since. The bytes are those of write_world_json as long as every topic changed or
// removed since the last write is forgotten. Not thread-safe.
class WorldWriter {
 public:
  // Writes `doc` into `out` (replacing what it held). With `keep` false the texts of its
  // topics are not kept (a document that is replaced whole the next time).
  void write(const json::value& doc, std::string& out, bool keep = true);
  // The topic `id` has changed or gone: its text is made afresh at the next write.
  void forget(std::string_view id) { texts_.erase(std::string(id)); }

 private:
  void write_nodes(const json::object& nodes, std::string& out, bool keep);
  std::unordered_map<std::string, std::string> texts_;
};

// The answer form: one line, ", " between items and ": " after keys, raw UTF-8.
std::string write_compact_json(const json::value& v);

// The answer form of a JSON text, written while it is read, without building its values: the
// same text as write_compact_json(parse_json(text)) and the same refusals, except that a key
// given twice in one object is written twice (a JavaScript reader, like parse_json, then keeps
// the last value at the first key's place).
std::string compact_json_text(std::string_view text);

// Truth of a value: false, null, 0, "", [] and {} count as absent.
bool is_true(const json::value& v);

// Text form of a value where text is expected: a text is itself, null is "", anything else is
// its compact JSON.
std::string text_form(const json::value& v);

// The integer a value holds, if it is an integer (not a fraction, text or anything else).
std::optional<std::int64_t> as_integer(const json::value& v);

}  // namespace vantorel::core
