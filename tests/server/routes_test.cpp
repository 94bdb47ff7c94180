// The routes of the stand-alone server, end to end over a real socket: exact target matching,
// the page, the current world from X-World, world documents kept as they are, and the past
// exam sets in the data home.

#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;

// Fixture giving each test a fresh temporary data home and a server started on it. The `home`
// member is declared before `server`, so it is built first and its path exists when the server
// starts.
class Routes : public ::testing::Test {
 protected:
  void put(const fs::path& relative, const std::string& text) {
    testkit::write_text(home / relative, text);
  }
  // No optional value sends no X-World header at all. That is a different request from an empty
  // header value, and the cases below test both.
  Reply get_world(const std::optional<std::string>& x_world) {
    if (!x_world) return server.get("/api/data");
    return server.get("/api/data", {{"X-World", *x_world}});
  }

  testkit::TempDir home;
  testkit::Server server{home.path()};
};

// Expected bodies are parsed, so replies are compared as JSON values and spacing in the literals
// does not matter.
json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

const fs::path PAST = "過去問";

// Every object key with its path, in document order.
void keys_in_order(const json::value& v, const std::string& at, std::vector<std::string>& out) {
  // An object adds each key's path before recursing into its value, so a nested key follows its
  // parent. Arrays add only index segments and scalars add nothing. For example, {"a":[{"b":1}]}
  // gives "/a" then "/a/0/b".
  if (const auto* obj = v.if_object()) {
    for (const auto& [k, child] : *obj) {
      out.push_back(at + "/" + std::string(k));
      keys_in_order(child, at + "/" + std::string(k), out);
    }
  } else if (const auto* arr = v.if_array()) {
    for (std::size_t i = 0; i < arr->size(); ++i)
      keys_in_order((*arr)[i], at + "/" + std::to_string(i), out);
  }
}

// The tests check this list next to plain value equality, so key order is checked as well as
// content.
std::vector<std::string> keys_in_order(const json::value& v) {
  std::vector<std::string> out;
  keys_in_order(v, "", out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matching and the page

TEST_F(Routes, TargetNotExactlyListed_NotFound) {
  // Query strings, trailing slashes, other letter case, near-miss names and POST to targets that
  // are only read all count as unlisted. Each must get the same JSON 404 body.
  struct Case {
    const char* method;
    const char* target;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/data?x=1"},    {"GET", "/index.html?v=2"},
      {"GET", "/api/caps/"},       {"GET", "/api/datax"},
      {"GET", "/api/data/"},       {"GET", "/API/DATA"},
      {"GET", "/api/kakomon?x=1"}, {"GET", "//"},
      {"GET", "/index.htm"},       {"POST", "/api/unlisted"},
      {"POST", "/api/kakomon"},    {"POST", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // Goes through `testkit::request` rather than `server.get` so that the method can vary per
    // case.
    const Reply r = testkit::request(server.port(), c.method, c.target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), J(R"({"error": "not found", "code": "not_found"})"));
  }
}

TEST_F(Routes, Page_RootAndIndexServeTheProgramFolderFile) {
  // The reply must match the share folder's index.html byte for byte, for both targets.
  const std::string page = testkit::read_text(testkit::share_dir() / "index.html");
  for (const char* target : {"/", "/index.html"}) {
    SCOPED_TRACE(target);
    const Reply r = server.get(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, page);
  }
}

// ---------------------------------------------------------------------------------------------
// The current world

TEST_F(Routes, XWorld_ValidIdPicksItsFileOtherwiseMainWorld) {
  // Forty characters is the longest accepted id. The 41-character decoy shows where the cut falls.
  const std::string forty(40, 'a'), forty_one(41, 'a');
  // data.json is the main world. Lowercase "main" reads it, but "Main" reads worlds/Main.json, so
  // the match is case-sensitive.
  put("data.json", R"({"name": "本体", "nodes": {}, "links": []})");
  put("worlds/Main.json", R"({"name": "Main"})");
  put("worlds/w2024_x-1.json", R"({"name": "w2024"})");
  put("worlds/" + forty + ".json", R"({"name": "forty"})");
  // Decoys where a wrongly accepted id would lead.
  for (const std::string& id :
       {forty_one, std::string("a.b"), std::string("a/b"), std::string("a b"), std::string("世界")})
    put("worlds/" + id + ".json", R"({"name": "decoy"})");

  struct Case {
    std::optional<std::string> header;
    const char* name;
  };
  // Ids made of letters, digits, underscore and hyphen, up to forty long, pick their file.
  // Anything else (41 characters, a dot, a slash, a space, non-ASCII) falls back to the main world
  // with status 200, never to a decoy.
  const std::vector<Case> cases = {
      {std::nullopt, "本体"}, {"", "本体"},     {"main", "本体"},    {"Main", "Main"},
      {"w2024_x-1", "w2024"}, {forty, "forty"}, {forty_one, "本体"}, {"a.b", "本体"},
      {"a/b", "本体"},        {"a b", "本体"},  {"世界", "本体"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header ? "X-World: \"" + *c.header + "\"" : std::string("no X-World"));
    const Reply r = get_world(c.header);
    // ASSERT, so that `json()` is not attempted on a failed reply.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("name"), c.name);
  }
}

TEST_F(Routes, WorldWithoutFile_EmptyWorldAndNothingWritten) {
  struct Case {
    std::optional<std::string> header;
    const char* name;
    fs::path file;
  };
  // The main world and a named world get different default names when their file is absent.
  const std::vector<Case> cases = {
      {std::nullopt, "最初の世界", "data.json"},
      {"fresh_1", "新しい世界", "worlds/fresh_1.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = get_world(c.header);
    ASSERT_EQ(r.status, 200);
    const json::value value = r.json();
    const auto& doc = value.as_object();
    // The empty world has exactly three keys: a name, nodes holding only "root", and empty links.
    // It has no "rev", and reading it must not create the file.
    EXPECT_EQ(doc.size(), 3u) << r.body;
    EXPECT_EQ(doc.at("name"), c.name);
    ASSERT_TRUE(doc.at("nodes").is_object());
    EXPECT_EQ(doc.at("nodes").as_object().size(), 1u);
    EXPECT_TRUE(doc.at("nodes").as_object().contains("root"));
    EXPECT_EQ(doc.at("links"), json::array());
    EXPECT_FALSE(doc.contains("rev"));
    EXPECT_FALSE(fs::exists(home / c.file));
  }
}

TEST_F(Routes, WorldDocument_UnknownFieldsComeBackUnchangedInOrder) {
  // Holds unknown keys, non-ASCII keys, nested mixed arrays, -0.0, 1e300 and 9007199254740993
  // (2^53+1, which a double cannot hold exactly), so that any reformatting of the stored text
  // would show.
  const std::string text = R"({
 "zeta": {"later": 1, "earlier": [2, {"y": null, "x": "字"}]},
 "name": "順序",
 "nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり", "x": 0, "y": 0, "色": "#fff",
           "extra": {"b": true, "a": [0.1, 9007199254740993, -0.0, 1e300]}},
  "n2": {"id": "n2", "parent": "root", "title": "二", "x": -3.5, "y": 12}
 },
 "links": [{"from": "root", "to": "n2", "kind": "?", "w": 1}],
 "rev": 41,
 "alpha": {"k2": [], "k1": {}}
})";
  put("data.json", text);
  const Reply r = server.get("/api/data");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), J(text));
  // Equal values alone would not show reordered keys, so the key paths are compared in order too.
  EXPECT_EQ(keys_in_order(r.json()), keys_in_order(J(text)));
}

TEST_F(Routes, WholeSave_WithoutTopicsIsRefusedAndNothingWritten) {
  const std::string stored =
      R"({"name": "w", "nodes": {"root": {"id": "root", "parent": null, "title": "t", "x": 0, "y": 0}}, "links": [], "rev": 3})";
  put("data.json", stored);
  for (const char* body :
       {"", "{}", R"({"nodes": {}})", R"({"nodes": []})", R"({"name": "x", "nodes": {"a": {}}})"}) {
    SCOPED_TRACE(body);
    const Reply r = server.post("/api/data", body, {{"X-World", "main"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(),
              J(R"({"error": "世界のデータとして読み取れませんでした", "code": "not_a_world"})"));
    EXPECT_EQ(testkit::read_text(home / "data.json"), stored);
  }
  // A minimal body with one root topic and no links or rev is accepted. This shows the refusals
  // above come from the body, not from the header.
  const Reply ok = server.post(
      "/api/data", R"({"name": "w", "nodes": {"root": {"id": "root", "parent": null}}})",
      {{"X-World", "main"}});
  EXPECT_EQ(ok.status, 200) << ok.raw;
}

// ---------------------------------------------------------------------------------------------
// Past exam sets

TEST_F(Routes, PastExamList_NewestNameFirstByCodePointWithDefaults) {
  // The broken a.json is left out of the list. c.json ("{}") falls back to its file name as title
  // and "" as source. d.json keeps its explicit null title.
  put(PAST / "b.json", R"({"title": "B", "source": "s", "items": [1]})");
  put(PAST / "a.json", R"({"title": "broken",)");
  put(PAST / "c.json", "{}");
  put(PAST / "d.json", R"({"title": null, "source": "sd"})");
  put(PAST / "x2.json", R"({"title": "X2", "source": "s2"})");
  put(PAST / "x10.json", R"({"title": "X10", "source": "s10"})");
  put(PAST / "x1.json", R"({"title": "X1", "source": "s1"})");
  put(PAST / "あ.json", R"({"title": "あ", "source": "h"})");
  // U+FF5A and U+1F600: code point order, unlike UTF-16 order, puts the emoji first.
  put(PAST / "ｚ.json", R"({"title": "wide z", "source": "w"})");
  put(PAST / "😀.json", R"({"title": "emoji", "source": "e"})");

  const Reply r = server.get("/api/kakomon");
  ASSERT_EQ(r.status, 200);
  std::vector<json::value> titles, sources;
  const json::value list = r.json();
  for (const auto& entry : list.as_array()) {
    titles.push_back(entry.at("title"));
    sources.push_back(entry.at("source"));
  }
  // Names sort descending by code point. The emoji comes before the wide z, then あ, then x2, x10,
  // x1 ("2" > "1", and x10 is longer than x1), then d, c, b.
  EXPECT_EQ(titles, (std::vector<json::value>{"emoji", "wide z", "あ", "X2", "X10", "X1", nullptr,
                                              "c", "B"}));
  EXPECT_EQ(sources, (std::vector<json::value>{"e", "w", "h", "s2", "s10", "s1", "sd", "", "s"}));
}

// A missing past-exam folder is an empty list, not a 404.
TEST_F(Routes, PastExamList_NoFolder_EmptyList) {
  const Reply r = server.get("/api/kakomon");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), json::array());
}

TEST_F(Routes, PastExamFile_NameDecodedAndFileReturnedAsIs) {
  const std::string b = R"({"source": "s", "title": "B", "items": [{"q": "問1", "a": 2}]})";
  put(PAST / "b.json", b);
  put(PAST / "あ.json", R"({"title": "あ"})");

  Reply r = server.get("/api/kakomon/b");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), J(b));
  EXPECT_EQ(keys_in_order(r.json()), keys_in_order(J(b)));
  // The percent-encoded UTF-8 name is decoded before lookup, so this target reaches あ.json.
  r = server.get("/api/kakomon/%E3%81%82");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), J(R"({"title": "あ"})"));

  // An empty name and an unknown name both get the standard 404 body.
  for (const char* target : {"/api/kakomon/", "/api/kakomon/missing"}) {
    SCOPED_TRACE(target);
    r = server.get(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), J(R"({"error": "not found", "code": "not_found"})"));
  }
}

TEST_F(Routes, PastExamFile_EncodedTraversalLooksOnlyInsideFolder) {
  put("data.json", R"({"name": "outside"})");
  // With no data.json in the past-exam folder this is 404, so the data home's data.json is never
  // read.
  EXPECT_EQ(server.get("/api/kakomon/..%2F..%2Fdata").status, 404);

  put(PAST / "data.json", R"({"title": "inside"})");
  // Once a data.json sits inside the folder, the same target answers it.
  const Reply r = server.get("/api/kakomon/..%2F..%2Fdata");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), J(R"({"title": "inside"})"));
}

TEST_F(Routes, PastExamFile_TraversalNeverLeavesFolder) {
  const std::string inside = R"({"title": "inside"})";
  put("data.json", R"({"name": "outside"})");
  put("outside.json", R"({"name": "outside"})");
  put(PAST / "data.json", inside);
  // A link inside the folder pointing to a file outside it, to check that links out are not
  // followed.
  fs::create_symlink(home / "outside.json", home / PAST / "out.json");

  for (const char* name :
       {"..", "%2e%2e%2f%2e%2e%2fdata", "%252e%252e%252fdata", "data%00", "..\\..\\data",
        "..%5C..%5Cdata", "/etc/passwd", "%2Fetc%2Fpasswd", "..%2Foutside", "%2E%2E"}) {
    SCOPED_TRACE(name);
    const Reply r = server.get(std::string("/api/kakomon/") + name);
    // The server must reply at all, not drop the connection. Any reply other than 404 must be the
    // inside file.
    ASSERT_TRUE(r.answered);
    if (r.status != 404) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.json(), J(inside));
    }
  }
  const Reply link = server.get("/api/kakomon/out");
  // The link's target is outside the folder, so it answers 404 even though out.json exists by
  // name.
  EXPECT_EQ(link.status, 404);
}

}  // namespace
