#pragma once
// Reading world documents and model answers the way every feature of this folder does: absent
// or wrongly shaped values become defaults instead of failures. Pure functions.

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai::fields {

namespace json = boost::json;

// The error result of an operation: {"error": message}.
json::object error_result(std::string_view message);

// The text form of o[key]; "" when the key is absent.
std::string text(const json::object& o, std::string_view key);

// o[key] when it is a list; an empty list when it is absent or anything else.
const json::array& list(const json::object& o, std::string_view key);

// The first `n` code points of s, as a new text.
std::string cut(std::string_view s, std::size_t n);

// The part of s before its first line feed.
std::string_view first_line(std::string_view s);

// An integer read loosely: a number truncated toward zero, or a text holding a whole number
// (optional sign, decimal digits, white space around). Values past the 64-bit range are
// clamped to it. Nothing for anything else (booleans, fractions in texts, lists, ...).
std::optional<std::int64_t> loose_integer(const json::value& v);

// The world's `nodes` object; an empty object when it is absent or not an object.
const json::object& nodes(const json::value& world);

// The node stored under `id`, when that entry exists and is an object.
const json::object* node(const json::object& nodes, std::string_view id);

// The node's `posts` list; empty when absent or not a list.
inline const json::array& posts(const json::object& node) {
  return list(node, "posts");
}

}  // namespace vantorel::ai::fields
