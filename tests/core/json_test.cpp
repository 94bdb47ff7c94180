/*
 * Checks the JSON reader and writers. parse_json builds a json::value. write_compact_json writes
 * one line with ", " and ": " separators and raw UTF-8. write_world_json indents one space per
 * level. compact_json_text takes text and must give exactly what parsing and compact writing give.
 * WorldWriter produces the world form again after changes, having been told through forget which
 * topics changed.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>

namespace vantorel::core {
namespace {

TEST(Json, RandomDoubles_RoundTripBitExactThroughBothWriters) {
  // A fixed seed makes any failing value reproducible. One draw in three is a plain coordinate;
  // the rest are raw 64-bit patterns, redrawn until finite.
  std::mt19937_64 rng(20261216);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
  for (int i = 0; i < 100000; ++i) {
    double d = 0;
    if (kind(rng) == 0) {
      d = coord(rng);
    } else {
      // Any finite bit pattern, subnormals included.
      do {
        d = std::bit_cast<double>(rng());
      } while (!std::isfinite(d));
    }
    const json::value v = d;
    for (const auto& text : {write_compact_json(v), write_world_json(v)}) {
      const auto back = parse_json(text);
      ASSERT_TRUE(back.is_double()) << text;
      // Comparing bits rather than values catches -0.0 written as 0 and any last-digit rounding
      // loss.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back.get_double()), std::bit_cast<std::uint64_t>(d))
          << text;
    }
  }
}

TEST(Json, Numbers_KeepTheirKind) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Doubles always keep a fraction in output, so 1e2 becomes 100.0, while integers stay integers.
  // 1e-400 underflows to 0.0 and is accepted, whereas 1e999 is refused. The largest unsigned
  // 64-bit value survives exactly.
  const Case cases[] = {
      {"0", "0"},         {"-7", "-7"},     {"1.0", "1.0"},
      {"1.5", "1.5"},     {"1e2", "100.0"}, {"-0.0", "-0.0"},
      {"1e-400", "0.0"},  {"0.1", "0.1"},   {"18446744073709551615", "18446744073709551615"},
      {"312.5", "312.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(write_compact_json(parse_json(c.in)), c.out);
    EXPECT_EQ(compact_json_text(c.in), c.out);
  }
}

TEST(Json, InvalidInput_IsRefused) {
  // A nesting depth of 1000 is accepted and 1001 is refused.
  const std::string deep_ok = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_NO_THROW(parse_json(deep_ok));
  const std::string too_deep = std::string(1001, '[') + std::string(1001, ']');
  // Both entry points must refuse each case: empty text, unclosed or trailing-comma containers,
  // trailing content, out-of-range numbers, NaN, single quotes, and strings with bad UTF-8 bytes.
  const std::string cases[] = {
      too_deep,       "",           "{",   "[1,]",     "{} x",
      "1e999",        "-1e999",     "NaN", "\"\xff\"", "\"\xed\xa0\x80\"",
      "\"\xc0\xaf\"", "{\"a\":1,}", "'a'",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.substr(0, 20));
    EXPECT_THROW(parse_json(c), JsonError);
    EXPECT_THROW(compact_json_text(c), JsonError);
  }
}

TEST(Json, TextRewrittenWhileRead_EqualsParsedAndWritten) {
  // Long texts full of escapes reach the reader in parts.
  std::string escaped;
  // Repeating the escape sequence 3000 times makes keys and strings long enough to reach the
  // reader in several parts.
  for (int i = 0; i < 3000; ++i) escaped += "a\\n\\\"\\u00e9\\u0001ト";
  const std::string texts[] = {
      R"({})",
      R"([])",
      R"({"a":{},"b":[],"c":[{},[[]],{"d":[1,{"e":null}]}]})",
      R"( [ true , false , null , -0 , 1.5e3 , 18446744073709551615 , -9223372036854775808 ] )",
      R"({"id":"n1","title":"題\tタブ\u3042\"引用\"\\","x":12.25,"y":-3})",
      "{\n \"name\": \"世界\",\n \"nodes\": {\n  \"root\": {\n   \"x\": 0\n  }\n }\n}",
      "{\"" + escaped + "\":\"" + escaped + "\"}",
      "\"" + escaped + "\"",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // Equal output means the direct rewrite and parse-then-write agree on spacing, -0, large
    // integers and escapes.
    EXPECT_EQ(compact_json_text(text), write_compact_json(parse_json(text)));
  }
}

TEST(Json, DuplicateKeys_LastValueWins_OrderKept) {
  const auto v = parse_json(R"({"b": 1, "a": 2, "b": 3})");
  // A repeated key keeps the position of its first appearance and the value of its last.
  EXPECT_EQ(write_compact_json(v), R"({"b": 3, "a": 2})");
}

TEST(Json, WorldFileForm_JapaneseDocument) {
  const auto v = parse_json(
      R"({"name":"旅の計画","nodes":{"root":{"id":"root","parent":null,"title":"京都\n2泊","x":0,"y":12.5,"posts":[]}},"links":[],"meta":{},"tab":"a\tb\u0001\"\\/"})");
  const std::string expected =
      "{\n"
      " \"name\": \"旅の計画\",\n"
      " \"nodes\": {\n"
      "  \"root\": {\n"
      "   \"id\": \"root\",\n"
      "   \"parent\": null,\n"
      "   \"title\": \"京都\\n2泊\",\n"
      "   \"x\": 0,\n"
      "   \"y\": 12.5,\n"
      "   \"posts\": []\n"
      "  }\n"
      " },\n"
      " \"links\": [],\n"
      " \"meta\": {},\n"
      " \"tab\": \"a\\tb\\u0001\\\"\\\\/\"\n"
      "}";
  EXPECT_EQ(write_world_json(v), expected);
  EXPECT_EQ(parse_json(expected), v);
}

TEST(Json, WorldWriter_WritesWhatTheWorldFileFormWrites_AcrossChangesOfForgottenTopics) {
  // Each sequence runs once with the writer's third argument true and once false, and both must
  // match the full writer.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "texts kept" : "texts not kept");
    auto doc = parse_json(
        R"({"name":"旅","nodes":{"root":{"id":"root","title":"は\nじめ"},"a":{"id":"a","parent":"root","posts":[{"text":"x"}]},"b":{"id":"b","parent":"a"}},"links":[{"a":"a","b":"b"}]})");
    // Looked up each time: setting a top-level value may move the top-level members.
    const auto nodes = [&]() -> json::object& { return doc.at("nodes").as_object(); };
    WorldWriter writer;
    // Starting with text in out shows that write replaces the string rather than appending to it.
    std::string out = "left over";
    struct Step {
      const char* what;
      std::function<void()> change;
    };
    const Step steps[] = {
        {"first write", [] {}},
        {"nothing changed", [] {}},
        {"a title",
         [&] {
           nodes()["a"].as_object()["title"] = "新しい題";
           // Each topic change is followed by forget for that topic. The top-level steps below
           // call no forget, yet the output must still match.
           writer.forget("a");
         }},
        {"a topic removed",
         [&] {
           nodes().erase("b");
           writer.forget("b");
         }},
        {"a topic added",
         [&] {
           nodes()["c"] = parse_json(R"({"id":"c","x":1.5})");
           writer.forget("c");
         }},
        {"a removed topic back with other contents",
         [&] {
           nodes()["b"] = parse_json(R"({"id":"b","title":"戻った"})");
           writer.forget("b");
         }},
        {"a top-level value", [&] { doc.as_object()["name"] = "旅（改）"; }},
        {"no topics left", [&] { nodes().clear(); }},
        {"no nodes at all", [&] { doc.as_object().erase("nodes"); }},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      step.change();
      writer.write(doc, out, keep);
      // After every step, the incremental output is compared with a fresh full write of the same
      // document.
      EXPECT_EQ(out, write_world_json(doc));
    }
  }
}

TEST(Json, CompactForm_OneLineRawUtf8) {
  const auto v =
      parse_json(R"({"error":"保存先の世界がわかりません","list":[1,true,null,{"k":[]}]})");
  EXPECT_EQ(write_compact_json(v),
            R"({"error": "保存先の世界がわかりません", "list": [1, true, null, {"k": []}]})");
}

TEST(Json, TruthAndTextForm) {
  struct Case {
    const char* json;
    bool truth;
    const char* text;
  };
  // False, null, numeric zeros and empty strings, lists and objects are false; everything else is
  // true. text_form gives "" for null and a string's raw contents, and the compact JSON text for
  // other values.
  const Case cases[] = {
      {"false", false, "false"}, {"null", false, ""},    {"0", false, "0"},
      {"0.0", false, "0.0"},     {"\"\"", false, ""},    {"[]", false, "[]"},
      {"{}", false, "{}"},       {"true", true, "true"}, {"-1", true, "-1"},
      {"\"0\"", true, "0"},      {"[0]", true, "[0]"},   {"{\"a\":null}", true, "{\"a\": null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto v = parse_json(c.json);
    EXPECT_EQ(is_true(v), c.truth);
    EXPECT_EQ(text_form(v), c.text);
  }
}

TEST(Json, AsInteger_OnlyForWholeNumbers) {
  // Only integer values give a number; the string "10" and the double 10.0 both give nullopt.
  EXPECT_EQ(as_integer(parse_json("10")), 10);
  EXPECT_EQ(as_integer(parse_json("\"10\"")), std::nullopt);
  EXPECT_EQ(as_integer(parse_json("10.0")), std::nullopt);
  EXPECT_EQ(as_integer(parse_json("null")), std::nullopt);
}

}  // namespace
}  // namespace vantorel::core
