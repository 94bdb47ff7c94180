/*
 * Reads JSON with Boost.JSON's basic_parser and one of two handlers that share number handling:
 * ExactHandler builds a json::value on a value_stack, and CompactHandler writes the one-line form
 * straight into a string as events arrive. A floating-point number's text can arrive in pieces, so
 * HandlerBase gathers it and reads it once it is whole. The writers walk a json::value
 * recursively, write_indented for the world form and write_compact for the answer form, and both
 * end in write_scalar and the shared escape table. WorldWriter repeats write_indented's layout but
 * keeps each node's text between calls until forget() drops it.
 */
#include "core/json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantorel::core {

namespace {

// What every reader's handler shares: the limits, the events that need nothing, and number
// texts read with std::from_chars, which is exact where Boost 1.81's own reading is not.
class HandlerBase {
 public:
  // basic_parser reads these limits from its handler; they are the largest sizes Boost's own
  // containers allow, so the parser refuses nothing those containers could hold.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
  // All pieces of a number's text but the last come here; the last arrives with on_int64,
  // on_uint64 or on_double, which either read the gathered text or clear it.
  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }

 protected:
  // An integer ended its number text.
  void integer_read() { number_.clear(); }

  // The exact double of the number text ending in `last`; nothing when it overflows (JSON has
  // no infinity), with `ec` set.
  std::optional<double> take_double(json::string_view last, json::error_code& ec) {
    // The last piece completes the text, and the buffer is emptied afterwards so that the next
    // number starts fresh.
    number_.append(last.data(), last.size());
    const auto d = read_double(number_);
    number_.clear();
    // Setting an error and returning false from the handler stops the parse, so read_all throws
    // JsonError.
    if (!d) ec = json::error::exponent_overflow;
    return d;
  }

 private:
  // from_chars must consume the whole text, otherwise strtod decides. For "1e400" strtod gives
  // infinity, so there is nothing; for "1e-400" it gives zero or a tiny value, which is kept.
  static std::optional<double> read_double(const std::string& text) {
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc{} && end == text.data() + text.size()) return d;
    // Out of range: strtod tells an underflow (a tiny value or zero) from an overflow.
    const double approx = std::strtod(text.c_str(), nullptr);
    if (std::isinf(approx)) return std::nullopt;
    return approx;
  }

  // The text of the number being read; it is empty between numbers.
  std::string number_;
};

// Builds values like Boost.JSON's own parser does, with exact numbers.
class ExactHandler : public HandlerBase {
 public:
  // parse_json resets this stack before parsing and releases the finished value from it
  // afterwards.
  json::value_stack st;

  bool on_object_begin(json::error_code&) { return true; }
  // The begin events need nothing, because push_object and push_array gather the last `n` items
  // pushed when their container ends.
  bool on_object_end(std::size_t n, json::error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    st.push_array(n);
    return true;
  }
  // Pieces of one key or string pushed with push_chars are joined with the last piece by push_key
  // or push_string.
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    st.push_string(s);
    return true;
  }
  // Clears any number pieces that came before this integer's last piece.
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    integer_read();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    integer_read();
    st.push_uint64(u);
    return true;
  }
  // The double Boost passes in is ignored; the value comes from the text instead. A false return
  // means an overflow, and nothing is pushed.
  bool on_double(double, json::string_view s, json::error_code& ec) {
    const auto d = take_double(s, ec);
    if (d) st.push_double(*d);
    return d.has_value();
  }
  bool on_bool(bool b, json::error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    st.push_null();
    return true;
  }
};

// Only the depth limit is set; every other option keeps Boost's default.
json::parse_options reader_options() {
  json::parse_options opt;
  opt.max_depth = JSON_MAX_DEPTH;
  return opt;
}

// Escapes for the bytes below 0x20, the quote and the backslash; other bytes go out raw.
struct EscapeTable {
  std::array<std::string_view, 256> esc{};
  std::array<std::array<char, 6>, 32> controls{};
  EscapeTable() {
    static constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 32; ++c) {
      controls[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      esc[c] = std::string_view(controls[c].data(), 6);
    }
    esc['\b'] = "\\b";
    esc['\f'] = "\\f";
    esc['\n'] = "\\n";
    esc['\r'] = "\\r";
    esc['\t'] = "\\t";
    esc['"'] = "\\\"";
    esc['\\'] = "\\\\";
  }
};

// A function-local static is built once, on first use, and C++ makes that first build thread-safe.
const EscapeTable& escapes() {
  static const EscapeTable table;
  return table;
}

// The bytes of a text with its escapes, without the quotes.
void append_escaped(std::string& out, std::string_view s) {
  // `run` is where the pending raw bytes start. For a"b, "a" is copied, then \", then "b" by the
  // final append after the loop.
  const auto& esc = escapes().esc;
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto& e = esc[static_cast<unsigned char>(s[i])];
    if (e.empty()) continue;
    out.append(s.data() + run, i - run);
    out.append(e);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  append_escaped(out, s);
  out.push_back('"');
}

template <class Integer>
void write_integer(std::string& out, Integer i) {
  // 24 bytes hold the 20 digits of the largest uint64 or a minus sign and 19 digits.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void write_double(std::string& out, double d) {
  char buf[32];
  // to_chars without a format gives the shortest text that reads back to the same double, for
  // example 0.1 gives "0.1".
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view text(buf, res.ptr - buf);
  out.append(text);
  // Keep a fraction recognisable as one, so it reads back as a floating-point number.
  if (text.find_first_of(".eEn") == std::string_view::npos) out.append(".0");
}

// Objects and arrays reach the default case and write nothing, since both writers handle
// containers before calling here.
void write_scalar(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      out.append("null");
      break;
    case json::kind::bool_:
      out.append(v.get_bool() ? "true" : "false");
      break;
    case json::kind::int64:
      write_integer(out, v.get_int64());
      break;
    case json::kind::uint64:
      write_integer(out, v.get_uint64());
      break;
    case json::kind::double_:
      write_double(out, v.get_double());
      break;
    case json::kind::string:
      write_string(out, v.get_string());
      break;
    default:
      break;
  }
}

// A non-empty container puts each item on its own line at depth+1 spaces and its closing bracket
// at depth spaces. {"a":[1]} gives {\n "a": [\n  1\n ]\n}. Empty containers stay "{}" and "[]".
void write_indented(std::string& out, const json::value& v, std::size_t depth) {
  if (v.is_object() && !v.get_object().empty()) {
    out.append("{");
    bool first = true;
    for (const auto& kv : v.get_object()) {
      out.append(first ? "\n" : ",\n");
      first = false;
      out.append(depth + 1, ' ');
      write_string(out, kv.key());
      out.append(": ");
      write_indented(out, kv.value(), depth + 1);
    }
    out.push_back('\n');
    out.append(depth, ' ');
    out.push_back('}');
  } else if (v.is_array() && !v.get_array().empty()) {
    out.append("[");
    bool first = true;
    for (const auto& e : v.get_array()) {
      out.append(first ? "\n" : ",\n");
      first = false;
      out.append(depth + 1, ' ');
      write_indented(out, e, depth + 1);
    }
    out.push_back('\n');
    out.append(depth, ' ');
    out.push_back(']');
  } else if (v.is_object()) {
    out.append("{}");
  } else if (v.is_array()) {
    out.append("[]");
  } else {
    write_scalar(out, v);
  }
}

// Empty containers come out as {} and [] with no special case, because the loops write no items.
void write_compact(std::string& out, const json::value& v) {
  if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& kv : v.get_object()) {
      if (!first) out.append(", ");
      first = false;
      write_string(out, kv.key());
      out.append(": ");
      write_compact(out, kv.value());
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v.get_array()) {
      if (!first) out.append(", ");
      first = false;
      write_compact(out, e);
    }
    out.push_back(']');
  } else {
    write_scalar(out, v);
  }
}

// Writes the answer form while the text is read, event by event. Within a container, `first_`
// tells whether an item was written yet; a closed container is an item of its parent, so no
// stack is needed.
class CompactHandler : public HandlerBase {
 public:
  // Writes straight into the caller's string; if a parse fails, the partial text stays there, but
  // compact_json_text throws and never returns it.
  explicit CompactHandler(std::string& out) : out_(out) {}

  bool on_object_begin(json::error_code&) { return open('{'); }
  bool on_object_end(std::size_t, json::error_code&) { return close('}'); }
  bool on_array_begin(json::error_code&) { return open('['); }
  bool on_array_end(std::size_t, json::error_code&) { return close(']'); }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) { return text_part(s); }
  // A key's first piece went through text_part, so any ", " came before the key; after_key_ keeps
  // item() from writing one between the key and its value.
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    text_part(s);
    out_.append("\": ");
    in_text_ = false;
    after_key_ = true;
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) { return text_part(s); }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    text_part(s);
    out_.push_back('"');
    in_text_ = false;
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    integer_read();
    item();
    write_integer(out_, i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    integer_read();
    item();
    write_integer(out_, u);
    return true;
  }
  bool on_double(double, json::string_view s, json::error_code& ec) {
    const auto d = take_double(s, ec);
    if (!d) return false;
    item();
    write_double(out_, *d);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    item();
    out_.append(b ? "true" : "false");
    return true;
  }
  bool on_null(json::error_code&) {
    item();
    out_.append("null");
    return true;
  }

 private:
  // The separator before an item: none after a key or first in its container.
  void item() {
    // For [1,{"a":2}]: '[' sets first_, 1 writes no separator, '{' gets ", ", "a" is first in its
    // object, 2 follows a key, and the output is [1, {"a": 2}].
    if (!first_ && !after_key_) out_.append(", ");
    first_ = false;
    after_key_ = false;
  }
  bool open(char c) {
    item();
    out_.push_back(c);
    first_ = true;
    return true;
  }
  // A closed container counts as an item of its parent, so first_ becomes false and the next
  // sibling gets ", ".
  bool close(char c) {
    out_.push_back(c);
    first_ = false;
    return true;
  }
  // Only a text's first piece opens it, with item() and the quote; in_text_ marks later pieces of
  // the same text.
  bool text_part(json::string_view s) {
    if (!in_text_) {
      item();
      out_.push_back('"');
      in_text_ = true;
    }
    append_escaped(out_, std::string_view(s.data(), s.size()));
    return true;
  }

  std::string& out_;
  bool first_ = true;
  bool after_key_ = false;
  bool in_text_ = false;
};

// Feeds the whole text to a parser; throws JsonError unless it is exactly one valid value.
template <class Handler>
void read_all(json::basic_parser<Handler>& p, std::string_view text) {
  json::error_code ec;
  // With more=false the text is taken as complete, so a value cut short is an error. Fewer bytes
  // consumed than given means that text follows the value.
  const auto n = p.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = json::error::extra_data;
  if (ec) throw JsonError("invalid JSON: " + ec.message());
}

}  // namespace

// Builds the value on the handler's value_stack and hands it over with release.
json::value parse_json(std::string_view text) {
  json::basic_parser<ExactHandler> p(reader_options());
  p.handler().st.reset();
  read_all(p, text);
  return p.handler().st.release();
}

std::string compact_json_text(std::string_view text) {
  std::string out;
  // The input's size is only a first guess, since ", " and escapes can make the output longer.
  out.reserve(text.size());
  json::basic_parser<CompactHandler> p(reader_options(), out);
  read_all(p, text);
  return out;
}

std::string write_world_json(const json::value& v) {
  std::string out;
  write_indented(out, v, 0);
  return out;
}

// As write_indented at depth 0, with the members of "nodes" from their kept texts.
void WorldWriter::write(const json::value& doc, std::string& out, bool keep) {
  // Without keep, the cached texts are dropped so that the next kept write rebuilds every node.
  out.clear();
  if (!keep) texts_.clear();
  const auto* obj = doc.if_object();
  // A document that is not an object, or is empty, has no nodes to cache and is written plainly.
  if (!obj || obj->empty()) return write_indented(out, doc, 0);
  out.push_back('{');
  bool first = true;
  for (const auto& kv : *obj) {
    // The one-space indent and the ": " match write_indented at depth 1, so the bytes equal
    // write_world_json's.
    out.append(first ? "\n " : ",\n ");
    first = false;
    write_string(out, kv.key());
    out.append(": ");
    // Only a member named "nodes" that is a non-empty object goes through the cache; every other
    // member is written at depth 1.
    const auto* nodes = kv.key() == "nodes" ? kv.value().if_object() : nullptr;
    if (nodes && !nodes->empty())
      write_nodes(*nodes, out, keep);
    else
      write_indented(out, kv.value(), 1);
  }
  out.append("\n}");
}

// Node texts are cached by key at depth 2, so a text can be reused only where this layout places
// it.
void WorldWriter::write_nodes(const json::object& nodes, std::string& out, bool keep) {
  out.push_back('{');
  bool first = true;
  for (const auto& kv : nodes) {
    out.append(first ? "\n  " : ",\n  ");
    first = false;
    write_string(out, kv.key());
    out.append(": ");
    if (!keep) {
      write_indented(out, kv.value(), 2);
      continue;
    }
    // A new entry starts empty and is filled once. An existing entry is reused as it stands, even
    // if the node has changed since, unless forget() removed it.
    auto [kept, fresh] = texts_.try_emplace(std::string(kv.key()));
    if (fresh) write_indented(kept->second, kv.value(), 2);
    out.append(kept->second);
  }
  out.append("\n }");
}

std::string write_compact_json(const json::value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

// NaN compares unequal to 0.0 and so counts as true.
bool is_true(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return v.get_bool();
    case json::kind::int64:
      return v.get_int64() != 0;
    case json::kind::uint64:
      return v.get_uint64() != 0;
    case json::kind::double_:
      return v.get_double() != 0.0;
    case json::kind::string:
      return !v.get_string().empty();
    case json::kind::array:
      return !v.get_array().empty();
    case json::kind::object:
      return !v.get_object().empty();
  }
  // Each of the eight kinds returns above; this line only satisfies compilers that want a return
  // after the switch.
  return false;
}

std::string text_form(const json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_null()) return "";
  return write_compact_json(v);
}

// A uint64 above INT64_MAX, for example 9223372036854775808, gives nothing, and so does a double
// such as 3.0.
std::optional<std::int64_t> as_integer(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= INT64_MAX)
    return static_cast<std::int64_t>(v.get_uint64());
  return std::nullopt;
}

}  // namespace vantorel::core
