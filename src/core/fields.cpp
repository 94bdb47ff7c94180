/*
 * Loose readers of JSON objects: each accessor returns the stored value when it exists with the
 * expected kind, and a fallback otherwise. loose_integer turns numbers and numeric texts into a
 * 64-bit integer clamped to that range.
 */
#include "core/fields.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantorel::core::fields {

namespace {

constexpr auto INT_MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr auto INT_MAX64 = std::numeric_limits<std::int64_t>::max();

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2, then clamps to the int64 range.
std::int64_t clamp_double(double d) {
  const double t = std::trunc(d);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (t >= 9223372036854775808.0) return INT_MAX64;
  if (t <= -9223372036854775808.0) return INT_MIN64;
  return static_cast<std::int64_t>(t);
}

// After trimming, accepts only an optional sign followed by decimal digits. So "+", "1 2" and "-
// 5" give nothing.
std::optional<std::int64_t> integer_in_text(std::string_view s) {
  s = core::trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  (void)end;
  // A magnitude of 2^63, as in "-9223372036854775808", is over INT_MAX64 and clamps to INT_MIN64,
  // which is exactly that value; any larger magnitude clamps the same way by its sign.
  if (ec == std::errc::result_out_of_range || magnitude > std::uint64_t(INT_MAX64))
    return negative ? INT_MIN64 : INT_MAX64;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace

const json::value& value(const json::object& o, std::string_view key) {
  // The static null lets a missing key be returned by reference, with a lifetime beyond the call.
  static const json::value null_value;
  const auto* v = o.if_contains(key);
  return v ? *v : null_value;
}

json::value value_or(const json::object& o, std::string_view key, json::value fallback) {
  const auto* v = o.if_contains(key);
  // Returns a copy, unlike value, so the fallback may be a temporary.
  return v ? *v : std::move(fallback);
}

const json::value* member(const json::value& doc, std::string_view key) {
  const auto* obj = doc.if_object();
  return obj ? obj->if_contains(key) : nullptr;
}

std::string string_or(const json::object& o, std::string_view key, std::string fallback) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::move(fallback);
}

std::string text(const json::object& o, std::string_view key) {
  return core::text_form(value(o, key));
}

const json::array& list(const json::object& o, std::string_view key) {
  static const json::array empty;
  const auto* v = o.if_contains(key);
  return v && v->is_array() ? v->get_array() : empty;
}

std::string cut(std::string_view s, std::size_t n) {
  return std::string(core::cut(s, n));
}

std::string_view first_line(std::string_view s) {
  return s.substr(0, s.find('\n'));
}

std::optional<std::int64_t> loose_integer(const json::value& v) {
  switch (v.kind()) {
    case json::kind::int64:
      return v.get_int64();
    case json::kind::uint64:
      // Unsigned values above INT_MAX64 clamp to it.
      return v.get_uint64() > std::uint64_t(INT_MAX64) ? INT_MAX64 : std::int64_t(v.get_uint64());
    case json::kind::double_:
      return clamp_double(v.get_double());
    case json::kind::string:
      return integer_in_text(v.get_string());
    // Booleans, null, arrays and objects give nothing.
    default:
      return std::nullopt;
  }
}

const json::object& nodes(const json::object& world) {
  static const json::object empty;
  const auto* n = world.if_contains("nodes");
  return n && n->is_object() ? n->get_object() : empty;
}

// A document that is not an object yields the same empty result as a world without nodes.
const json::object& nodes(const json::value& world) {
  static const json::object empty;
  return world.is_object() ? nodes(world.get_object()) : empty;
}

const json::object* node(const json::object& nodes, std::string_view id) {
  const auto* n = nodes.if_contains(id);
  return n && n->is_object() ? &n->get_object() : nullptr;
}

}  // namespace vantorel::core::fields
