#pragma once
// Reading request bodies, world documents and model answers loosely: absent or wrongly shaped
// values become defaults instead of failures. Pure functions.

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::core::fields {

namespace json = boost::json;

// o[key]; null when the key is absent (a null sent stays null).
const json::value& value(const json::object& o, std::string_view key);

// o[key]; `fallback` when the key is absent (a null sent stays null).
json::value value_or(const json::object& o, std::string_view key, json::value fallback);

// doc[key] when doc is an object holding the key; nullptr otherwise.
const json::value* member(const json::value& doc, std::string_view key);

// o[key] when it is a text; `fallback` when it is absent or anything else.
std::string string_or(const json::object& o, std::string_view key, std::string fallback);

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
const json::object& nodes(const json::object& world);

// The node stored under `id`, when that entry exists and is an object.
const json::object* node(const json::object& nodes, std::string_view id);

// The node's `posts` list; empty when absent or not a list.
inline const json::array& posts(const json::object& node) {
  return list(node, "posts");
}

}  // namespace vantorel::core::fields
