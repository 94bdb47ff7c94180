// The world catalogue end to end over a real socket: the world and template listings, new
// worlds from templates, and delete / trash / restore cycles on real files.

#include "core/json.hpp"
#include "core/time.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono;
using testkit::read_text;
using testkit::Reply;

// Parses JSON text with the project's own parser, so whole expected answers can be written inline
// and compared with EXPECT_EQ.
json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

// Wall-clock milliseconds since the epoch, the unit of the times in answers; taken just before and
// after a request, it brackets the times the server writes.
std::int64_t now_ms() {
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Formats a time as 14 local digits, year to second, the form trash names carry after "__", as in
// w1__20250314183005.json.
std::string stamp(system_clock::time_point t) {
  return vantorel::core::format_local(system_clock::to_time_t(t), "%Y%m%d%H%M%S");
}

// Trash folder, relative to the data home; tests fill it directly and read it back through
// trash_files.
const fs::path TRASH = "消した世界";
// Ids the server makes up: "w", 14 digits, then 4 lowercase hex digits; given to new worlds and to
// restored worlds whose own id is taken.
const std::regex NEW_ID("w[0-9]{14}[0-9a-f]{4}");

// Each test gets a fresh data home and a server started on it; home is declared first, so it
// exists before the server starts and is destroyed after it.
class Catalogue : public ::testing::Test {
 protected:
  void put(const fs::path& relative, const std::string& text) {
    testkit::write_text(home / relative, text);
  }
  // Requires status 200 and hands back the body; when no answer came it returns a null value, so
  // the failure is reported and json() is never read.
  json::value post(const std::string& target, const std::string& body) {
    const Reply r = server.post(target, body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.answered ? r.json() : json::value();
  }
  json::value get(const std::string& target) {
    const Reply r = server.get(target);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.answered ? r.json() : json::value();
  }
  // The trash folder exists only after something is put there, hence the empty result; the names
  // are sorted because directory order is unspecified.
  std::vector<std::string> trash_files() {
    std::vector<std::string> names;
    if (!fs::exists(home / TRASH)) return names;
    for (const auto& e : fs::directory_iterator(home / TRASH))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testkit::TempDir home;
  testkit::Server server{home.path()};
};

// ---------------------------------------------------------------------------------------------
// Listings

TEST_F(Catalogue, Worlds_MainFirstThenByFileName_NamesCountsAndTimes) {
  // data.json is the main world, listed first as "main"; its empty name is answered as "最初の世界",
  // and its lone root counts 0.
  put("data.json", R"({"name": "", "nodes": {"root": {}}})");
  // Counts are one less than the number of nodes: three nodes here give 2.
  put("worlds/b.json", R"({"name": "ビー", "nodes": {"root": {}, "n1": {}, "n2": {}}})");
  // No usable name and no nodes: the name falls back to the id "a" and the count is -1.
  put("worlds/a.json", R"({"name": null})");
  // Malformed JSON: listed last, after a and b, by file name.
  put("worlds/c.json", R"({"name": "broken",)");
  // The .txt file, a world file named main and a file name with a space all stay out of the list,
  // which leaves four rows.
  put("worlds/notes.txt", "{}");
  put("worlds/main.json", R"({"name": "unreachable"})");
  put("worlds/a b.json", R"({"name": "unreachable"})");
  // Setting the modification time five hours back tells the "updated" field apart from the time of
  // the request.
  const auto when = file_clock::now() - hours(5);
  fs::last_write_time(home / "worlds" / "a.json", when);
  // The file time is converted to system time, since "updated" is answered in epoch milliseconds.
  const auto when_ms =
      duration_cast<milliseconds>(file_clock::to_sys(when).time_since_epoch()).count();

  const auto list = get("/api/worlds");
  ASSERT_EQ(list.as_array().size(), 4u) << list;
  EXPECT_EQ(list.at(1), J(R"({"id": "a", "name": "a", "count": -1, "updated": )" +
                          std::to_string(when_ms) + "}"));
  // Object keys keep insertion order, so this pins the field order of each row.
  std::vector<std::string> keys;
  for (const auto& [k, v] : list.at(2).as_object()) keys.emplace_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "count", "updated"}));
  EXPECT_EQ(list.at(2).at("name"), "ビー");
  EXPECT_EQ(list.at(2).at("count"), 2);
  EXPECT_EQ(list.at(0).at("name"), "最初の世界");
  EXPECT_EQ(list.at(0).at("count"), 0);
  // A damaged world is listed as one that cannot be read, and left as it is.
  EXPECT_EQ(list.at(3).at("unreadable"), "壊れています");
  EXPECT_EQ(list.at(3).at("file"), "worlds/c.json");
  EXPECT_EQ(read_text(home / "worlds" / "c.json"), R"({"name": "broken",)");
}

// Without data.json there is no main row, not even an empty one; the other worlds still sort by
// id.
TEST_F(Catalogue, Worlds_WithoutMainFile_OnlyTheOthers) {
  EXPECT_EQ(get("/api/worlds"), json::array());
  put("worlds/w2.json", "{}");
  put("worlds/w1.json", "{}");
  const auto list = get("/api/worlds");
  ASSERT_EQ(list.as_array().size(), 2u);
  EXPECT_EQ(list.at(0).at("id"), "w1");
  EXPECT_EQ(list.at(1).at("id"), "w2");
}

// The answer lists other worlds' topics that hold a study object. Titles keep their first line, an
// empty title becomes "（無題）", answers keep only ok and at, non-object answers are dropped, and
// study values that are null or arrays are not listed.
TEST_F(Catalogue, Study_StudiedTopicsOfTheOtherWorlds_WithoutStatements_UnreadableNamed) {
  put("data.json",
      R"({"name": "家", "nodes": {"h": {"title": "家の話題", "study": {"answers": []}}}})");
  put("worlds/a.json", R"({"name": "英語", "nodes": {
        "root": {"id": "root", "title": "英語"},
        "t1": {"id": "t1", "title": "単語\n二行目", "posts": [{"text": "study"}],
               "study": {"answers": [{"q": "文", "ok": true, "at": 5, "extra": 1}, 7],
                         "last": {"right": 1, "total": 1, "at": 5},
                         "schedule": {"due": 86400005, "stability": 2.3065, "reps": 1}}},
        "t2": {"id": "t2", "title": "", "study": {"answers": "odd", "mine": true}},
        "t3": {"id": "t3", "title": "not studied", "study": null},
        "t4": {"id": "t4", "title": "not studied", "study": []}}})");
  // A readable world with no studied topic is left out of the answer entirely.
  put("worlds/b.json",
      R"({"name": "study words in a post", "nodes": {"r": {"posts": [{"text": "\"study\""}]}}})");
  // c is damaged and left out, while d is named; of the two texts, only d holds a quoted "study"
  // key.
  put("worlds/c.json", R"({"name": "no study key here",)");
  put("worlds/d.json", R"({"nodes": {"x": {"study": {}}}, )");
  // An empty study object still counts as studied, and with no name the id stands in.
  put("worlds/e.json", R"({"nodes": {"x": {"title": "e", "study": {}}}})");

  const auto a = J(R"({"id": "a", "name": "英語", "topics": [
        {"id": "t1", "title": "単語",
         "study": {"answers": [{"ok": true, "at": 5}],
                   "last": {"right": 1, "total": 1, "at": 5},
                   "schedule": {"due": 86400005, "stability": 2.3065, "reps": 1}}},
        {"id": "t2", "title": "（無題）", "study": {"answers": "odd", "mine": true}}]})");
  const auto d =
      J(R"({"id": "d", "name": "d", "unreadable": "壊れています", "file": "worlds/d.json"})");
  const auto e =
      J(R"({"id": "e", "name": "e", "topics": [{"id": "x", "title": "e", "study": {}}]})");
  // The current world is the page's to list; a damaged world does not keep the others away.
  EXPECT_EQ(get("/api/study"), json::array({a, d, e}));
  // With another current world, main appears under its own id and world a is left out.
  const auto from_a = server.get("/api/study", {{"X-World", "a"}});
  ASSERT_EQ(from_a.status, 200);
  const auto home_world = J(R"({"id": "main", "name": "家", "topics": [
        {"id": "h", "title": "家の話題", "study": {"answers": []}}]})");
  EXPECT_EQ(from_a.json(), json::array({home_world, d, e}));
  EXPECT_EQ(read_text(home / "worlds" / "d.json"), R"({"nodes": {"x": {"study": {}}}, )");
  // The unreadable world is also named on the server's standard error.
  EXPECT_NE(server.child().err().find("worlds/d.json"), std::string::npos);
}

// Templates come from share/vantorel/templates beside an installed copy of the program, not from
// the data home.
TEST(CatalogueTemplates, ListedFromTheProgramFolder_MissingSkipped_BrokenFailsTheRequest) {
  testkit::TempDir dir, home;
  const auto program = testkit::install_copy(dir / "install", "vantorel-server");
  const auto templates = dir / "install" / "share" / "vantorel" / "templates";
  {
    testkit::Server server(home.path(), {}, program);
    const auto list = server.get("/api/templates").json();
    ASSERT_EQ(list.as_array().size(), 2u);
    EXPECT_EQ(list.at(0).at("id"), "personal");
    EXPECT_EQ(list.at(1).at("id"), "team");
  }
  fs::remove(templates / "team.json");
  testkit::write_text(templates / "personal.json",
                      R"({"name": "", "nodes": {"root": {}, "a": {}}, "template_desc": "説明"})");
  {
    testkit::Server server(home.path(), {}, program);
    // Changes to template files show on the next request, without a restart; an empty name is kept
    // as is, desc comes from template_desc, and count is nodes minus one.
    EXPECT_EQ(server.get("/api/templates").json(),
              J(R"([{"id": "personal", "name": "", "desc": "説明", "count": 1}])"));
    testkit::write_text(templates / "personal.json", R"({"nodes": {"root": {}}})");
    EXPECT_EQ(server.get("/api/templates").json(),
              J(R"([{"id": "personal", "name": "personal", "desc": "", "count": 0}])"));
    testkit::write_text(templates / "team.json", "{not json");
    // One broken template makes the whole listing go unanswered.
    EXPECT_FALSE(server.get("/api/templates").answered);
  }
}

// ---------------------------------------------------------------------------------------------
// New worlds

TEST_F(Catalogue, NewWorldFromEachShippedTemplate_OneTimeForNodesAndOrderedPostTimes) {
  // For each shipped template, the name is trimmed, links are copied, no rev is written, and every
  // node gets a single creation time inside the request window.
  for (const char* name : {"personal", "team"}) {
    SCOPED_TRACE(name);
    const auto shipped =
        J(read_text(testkit::share_dir() / "templates" / (std::string(name) + ".json")));
    const auto before = now_ms();
    const auto answer =
        post("/api/worlds/new", R"({"name": " 新規 ", "template": ")" + std::string(name) + "\"}");
    const auto after = now_ms();
    const std::string id(answer.at("id").as_string());
    ASSERT_TRUE(std::regex_match(id, NEW_ID)) << id;

    const auto doc = server.get("/api/data", {{"X-World", id}}).json();
    EXPECT_EQ(doc.at("name"), "新規");
    EXPECT_EQ(doc.at("links"), shipped.at("links"));
    EXPECT_FALSE(doc.as_object().contains("rev"));
    ASSERT_EQ(doc.at("nodes").as_object().size(), shipped.at("nodes").as_object().size());
    const auto t = doc.at("nodes").as_object().begin()->value().at("created").as_int64();
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    int posts = 0;
    for (const auto& [key, node] : doc.at("nodes").as_object()) {
      EXPECT_EQ(node.at("created"), t) << key;
      EXPECT_EQ(node.at("updated"), t) << key;
      EXPECT_EQ(node.at("title"), shipped.at("nodes").at(key).at("title"));
      const auto* list = node.as_object().if_contains("posts");
      if (!list) continue;
      // Post times are that time plus their index, 0, 1, 2 and so on, so their order survives the
      // single timestamp.
      for (std::size_t i = 0; i < list->as_array().size(); ++i, ++posts)
        EXPECT_EQ(list->at(i).at("at"), t + static_cast<std::int64_t>(i)) << key;
    }
    EXPECT_GT(posts, 0);
  }
  // Only the two new worlds exist, since this home has no data.json.
  EXPECT_EQ(get("/api/worlds").as_array().size(), 2u);
}

TEST_F(Catalogue, NewWorld_TemplateNameUsesItsLastComponent_UnknownGivesAnEmptyWorld) {
  // A same-named file in the data home is never taken as a template; "../../../personal" is cut to
  // its last part and yields the shipped template, while unknown, empty, null or missing names
  // give one node.
  put("personal.json",
      R"({"nodes": {"root": {}, "x": {}}})");  // in the data home: never a template
  const auto shipped = J(read_text(testkit::share_dir() / "templates" / "personal.json"));
  struct Case {
    const char* body;
    std::size_t nodes;
  };
  const Case cases[] = {
      {R"({"template": "nothing"})", 1},
      {R"({"template": ""})", 1},
      {R"({"name": null, "template": null})", 1},
      {"{}", 1},
      {R"({"template": "../../../personal"})", shipped.at("nodes").as_object().size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string id(post("/api/worlds/new", c.body).at("id").as_string());
    const auto doc = J(read_text(home / "worlds" / (id + ".json")));
    EXPECT_EQ(doc.at("nodes").as_object().size(), c.nodes);
  }
}

// ---------------------------------------------------------------------------------------------
// Delete, trash, restore

TEST_F(Catalogue, DeleteListRestore_TheWorldComesBackUnchanged) {
  const std::string text = R"({"name": "旅", "nodes": {"root": {}, "a": {}}, "rev": 7})";
  put("worlds/trip.json", text);
  // The short-term .bak copy is removed together with the world.
  put("worlds/trip.json.bak", "short-term copy");
  const auto before = system_clock::now();
  EXPECT_EQ(post("/api/worlds/delete", R"({"id": "trip"})"), J(R"({"ok": true})"));
  const auto after = system_clock::now();
  EXPECT_FALSE(fs::exists(home / "worlds" / "trip.json"));
  EXPECT_FALSE(fs::exists(home / "worlds" / "trip.json.bak"));
  const auto files = trash_files();
  ASSERT_EQ(files.size(), 1u);
  // The trash name is the id, "__" and the stamp, and the file's bytes are kept unchanged.
  EXPECT_TRUE(std::regex_match(files[0], std::regex("trip__[0-9]{14}\\.json"))) << files[0];
  EXPECT_EQ(read_text(home / TRASH / files[0]), text);

  const auto trash = get("/api/worlds/trash");
  ASSERT_EQ(trash.as_array().size(), 1u);
  EXPECT_EQ(trash.at(0).at("file"), json::value(files[0]));
  EXPECT_EQ(trash.at(0).at("name"), "旅");
  EXPECT_EQ(trash.at(0).at("count"), 1);
  const auto deleted = trash.at(0).at("deleted").as_int64();
  // "deleted" comes from the stamp, which has second precision, so the lower bound is the start
  // time floored to seconds.
  EXPECT_GE(deleted,
            duration_cast<milliseconds>(floor<seconds>(before).time_since_epoch()).count());
  EXPECT_LE(deleted, duration_cast<milliseconds>(after.time_since_epoch()).count());

  // The id is taken back from the trash name, and the revision 7 inside the file is served again.
  EXPECT_EQ(post("/api/worlds/restore", R"({"file": ")" + files[0] + "\"}"),
            J(R"({"id": "trip"})"));
  EXPECT_EQ(read_text(home / "worlds" / "trip.json"), text);
  EXPECT_EQ(get("/api/worlds/trash"), json::array());
  EXPECT_EQ(server.get("/api/rev", {{"X-World", "trip"}}).json().at("rev"), 7);
}

// When the id is in use again, the restored file gets a fresh id; the current w1 is left as it
// was, and the trash is emptied.
TEST_F(Catalogue, RestoreWhileTheIdIsTaken_GetsANewIdAndLeavesTheOtherAlone) {
  put("worlds/w1.json", R"({"name": "今の"})");
  put(TRASH / "w1__20250314183005.json", R"({"name": "前の"})");
  const auto answer = post("/api/worlds/restore", R"({"file": "w1__20250314183005.json"})");
  const std::string id(answer.at("id").as_string());
  EXPECT_TRUE(std::regex_match(id, NEW_ID)) << id;
  EXPECT_EQ(read_text(home / "worlds" / "w1.json"), R"({"name": "今の"})");
  EXPECT_EQ(read_text(home / "worlds" / (id + ".json")), R"({"name": "前の"})");
  EXPECT_TRUE(trash_files().empty());
}

// Refusals arrive with status 200 and an error/code body, which post checks; the main world,
// missing ids, non-strings and paths are all forbidden to delete.
TEST_F(Catalogue, Refusals_NothingMoves) {
  put("data.json", R"({"name": "本体"})");
  put("worlds/w1.json", "{}");
  put("secret.json", "{}");
  put(TRASH / "w2__20250314183005.json", "{}");
  put(TRASH / "sub" / "x__20250314183005.json", "{}");
  struct Case {
    const char* target;
    const char* body;
    const char* error;
    const char* code;
  };
  // Restore names that reach outside the trash, name a subfolder, or are empty answer not_found.
  const Case cases[] = {
      {"/api/worlds/delete", R"({"id": "main"})", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", "{}", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", R"({"id": null})", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", R"({"id": "a/b"})", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", R"({"id": "../data"})", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", R"({"id": 5})", "この世界は消せません", "forbidden"},
      {"/api/worlds/delete", R"({"id": "nothere"})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": ""})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "."})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": ".."})", "見つかりません", "not_found"},
      {"/api/worlds/restore", "{}", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "w9__20250314183005.json"})", "見つかりません",
       "not_found"},
      {"/api/worlds/restore", R"({"file": "../secret.json"})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "../../secret.json"})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "..\\secret.json"})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "sub"})", "見つかりません", "not_found"},
      {"/api/worlds/restore", R"({"file": "sub/"})", "見つかりません", "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    EXPECT_EQ(post(c.target, c.body),
              json::value(json::object{{"error", c.error}, {"code", c.code}}));
  }
  // After every refusal, all the files stay where they were, and the list still holds main and w1.
  EXPECT_TRUE(fs::exists(home / "data.json"));
  EXPECT_TRUE(fs::exists(home / "secret.json"));
  EXPECT_TRUE(fs::exists(home / TRASH / "w2__20250314183005.json"));
  EXPECT_TRUE(fs::exists(home / TRASH / "sub" / "x__20250314183005.json"));
  EXPECT_EQ(get("/api/worlds").as_array().size(), 2u);
  // A body that is not a JSON object gets no answer.
  EXPECT_FALSE(server.post("/api/worlds/delete", "[]").answered);
}

// Trash entries older than 31 days are deleted on listing, while 30 days 23 hours is kept; here
// the names come back newest first, with equal stamps in descending name order.
TEST_F(Catalogue, TrashListing_NewestNameFirst_AgedOutRemoved_BrokenLeftAlone) {
  const auto now = system_clock::now();
  const auto kept = stamp(now - days(30) - hours(23));
  const auto gone = stamp(now - days(31));
  const auto recent = stamp(now - hours(1));
  put(TRASH / ("a__" + kept + ".json"), R"({"name": "", "nodes": {"root": {}}})");
  put(TRASH / ("b__" + gone + ".json"), R"({"name": "古い"})");
  put(TRASH / ("c__" + recent + ".json"), R"({"nodes": {}})");
  // A broken entry is left out of the listing but keeps its bytes.
  put(TRASH / ("d__" + recent + ".json"), "{broken");
  put(TRASH / ("d__x__" + recent + ".json"), R"({"name": null})");
  // A name without a valid stamp is neither listed nor aged out.
  put(TRASH / "e__notastamp.json", "{}");
  const auto list = get("/api/worlds/trash");
  std::vector<std::string> files;
  for (const auto& e : list.as_array()) files.push_back(std::string(e.at("file").as_string()));
  EXPECT_EQ(files, (std::vector<std::string>{"d__x__" + recent + ".json", "c__" + recent + ".json",
                                             "a__" + kept + ".json"}));
  EXPECT_EQ(list.at(0).at("name"), nullptr);  // a present name is answered as it is
  EXPECT_EQ(list.at(1).at("name"), "c");      // no name field: the id part
  // An empty nodes object gives nodes minus one, which is -1.
  EXPECT_EQ(list.at(1).at("count"), -1);
  EXPECT_EQ(list.at(2).at("name"), "");
  EXPECT_FALSE(fs::exists(home / TRASH / ("b__" + gone + ".json")));
  EXPECT_EQ(read_text(home / TRASH / ("d__" + recent + ".json")), "{broken");
  EXPECT_TRUE(fs::exists(home / TRASH / "e__notastamp.json"));
}

}  // namespace
