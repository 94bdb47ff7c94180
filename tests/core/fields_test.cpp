/*
 * Checks the loose readers of core::fields on parsed JSON. They never fail on a missing member or
 * one of another type; instead they give null, a fallback, empty text, an empty list or nullptr.
 */
#include "core/fields.hpp"

#include <gtest/gtest.h>

namespace vantorel::core::fields {
namespace {

// How each reader takes an absent key, a null sent, a value of another type and a value that fits.
TEST(Fields, LooseReadersOfAnObject) {
  const auto body = parse_json(
      R"({"null": null, "number": 5, "text": "あ", "list": [1], "nodes": {"a": {}, "b": 3}})");
  const auto& o = body.as_object();
  struct Case {
    const char* key;
    const char *value, *value_or, *text, *string_or;
  };
  // value gives null for an absent key. value_or uses the fallback only when the key is absent,
  // not when it holds an explicit null. text gives "" for absent or null and the value's text form
  // otherwise. string_or returns only real strings and otherwise the fallback.
  const Case cases[] = {
      {"absent", "null", "\"fallback\"", "", "fallback"},
      {"null", "null", "null", "", "fallback"},
      {"number", "5", "5", "5", "fallback"},
      {"text", "\"あ\"", "\"あ\"", "あ", "あ"},
      {"list", "[1]", "[1]", "[1]", "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(value(o, c.key), parse_json(c.value));
    EXPECT_EQ(value_or(o, c.key, "fallback"), parse_json(c.value_or));
    EXPECT_EQ(text(o, c.key), c.text);
    EXPECT_EQ(string_or(o, c.key, "fallback"), c.string_or);
  }
  EXPECT_EQ(list(o, "list").size(), 1u);
  EXPECT_TRUE(list(o, "text").empty());
  // nodes reads the "nodes" object of a document; node gives nullptr for an entry that is not an
  // object, and nodes of a non-object is empty.
  EXPECT_NE(node(nodes(body), "a"), nullptr);
  EXPECT_EQ(node(nodes(body), "b"), nullptr);  // an entry that is no object
  EXPECT_TRUE(nodes(parse_json("[]")).empty());
}

TEST(Fields, MemberOfAnyValue) {
  const auto object = parse_json(R"({"a": 1})"), list = parse_json("[1]"),
             null = parse_json("null");
  // member takes any value; a missing key and any non-object value alike give nullptr.
  ASSERT_NE(member(object, "a"), nullptr);
  EXPECT_EQ(*member(object, "a"), 1);
  EXPECT_EQ(member(object, "b"), nullptr);
  EXPECT_EQ(member(list, "a"), nullptr);
  EXPECT_EQ(member(null, "a"), nullptr);
}

}  // namespace
}  // namespace vantorel::core::fields
