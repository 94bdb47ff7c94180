/*
 * Checks the world catalogue against a fixed clock. New worlds take their id from the clock and
 * their nodes from an optional template. Deleting moves a world file into the trash under a
 * stamped name, and listing the trash removes entries past the age limit. Restoring gives a
 * hand-named trash file a fresh world id. The fixture makes a temporary data home and a program
 * folder whose templates subfolder holds the templates. Its helpers create a world and read the
 * stored file back by id.
 */
#include "store/catalogue.hpp"

#include "core/layout.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vantorel::store {
namespace {

using namespace std::chrono;
using core::parse_json;
using core::write_compact_json;
using testkit::read_text;
using testkit::write_text;

// A local wall-clock time, as the file names carry it.
TimePoint local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A value of -1 lets mktime decide whether daylight saving applies, so the result matches the
  // local wall-clock stamps that file names carry.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

// This fixed now carries 250 ms past the second. The expected ids and trash stamps hold whole
// seconds only, while ms(NOW) keeps the milliseconds for the template times.
const TimePoint NOW = local(2025, 3, 14, 18, 30, 5) + milliseconds(250);

// Returns milliseconds since the epoch, the unit in which the stored created, updated and at
// fields are compared.
std::int64_t ms(TimePoint t) {
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

class CatalogueTest : public ::testing::Test {
 protected:
  testkit::TempDir home, program;
  // Members are built in declaration order, so home must come before worlds and worlds before
  // saver.
  Worlds worlds{home.path()};
  Saver saver{worlds};
  // The templates folder lies under the program folder, not the data home, and exists only once a
  // test writes a template into it.
  fs::path templates = program / "templates";

  json::value stored(const std::string& id) {
    return parse_json(read_text(worlds.worlds_folder() / (id + ".json")));
  }
  std::string created(const char* name, const char* template_name) {
    // A null pointer becomes a JSON null, so an absent name or template stays distinct from an
    // empty string.
    const json::value n = name ? json::value(name) : json::value(nullptr);
    const json::value t = template_name ? json::value(template_name) : json::value(nullptr);
    return std::string(new_world(worlds, templates, n, t, NOW).at("id").as_string());
  }
  fs::path trash() const { return vantorel::layout::trash(home.path()); }
};

TEST_F(CatalogueTest, NewWorld_IdFromTheClock_NameTrimmedAndCut) {
  struct Case {
    const char* given;  // nullptr: absent
    std::string stored;
  };
  // This holds fifty three-byte UTF-8 characters. The expected name keeps the first 40 of them,
  // 120 bytes, so the cut counts characters and ends on a character boundary.
  const std::string fifty =
      "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六"
      "七八九十";
  // The ideographic space is trimmed like an ASCII one. An absent or empty name gives the default
  // name, but a name of spaces only is stored as the empty string.
  const Case cases[] = {
      {"  旅行の計画  ", "旅行の計画"},
      {"\u3000旅行\u3000", "旅行"},
      {fifty.c_str(), fifty.substr(0, 40 * 3)},
      {nullptr, "新しい世界"},
      {"", "新しい世界"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "(absent)");
    const auto id = created(c.given, nullptr);
    // The id is w, then the local stamp of NOW to the second, then four lowercase hex digits.
    EXPECT_TRUE(std::regex_match(id, std::regex("w20250314183005[0-9a-f]{4}"))) << id;
    const auto doc = stored(id);
    EXPECT_EQ(doc.at("name"), json::value(c.stored));
    EXPECT_EQ(topic_count(doc), 0);
    // A new world is stored without a rev field.
    EXPECT_EQ(doc.as_object().if_contains("rev"), nullptr);
  }
}

TEST_F(CatalogueTest, NewWorld_TemplateNodesStampedWithOneTimeAndPostsInOrder) {
  write_text(templates / "personal.json", R"({
    "name": "テンプレ", "template_desc": "説明", "extra": 1,
    "nodes": {
      "root": {"id": "root", "title": "r", "created": 1, "updated": 2,
               "posts": [{"text": "a", "at": 9}, {"text": "b", "at": 8}, {"text": "c"}]},
      "n1": {"id": "n1", "parent": "root", "title": "x"}
    },
    "links": [{"from": "root", "to": "n1"}]
  })");
  const auto t = ms(NOW);
  // Every name with path parts must give the same result as the plain name, so only the final
  // component reaches the templates folder.
  for (const char* name : {"personal", "../personal", "a/b/personal", "..\\personal"}) {
    SCOPED_TRACE(name);
    const auto doc = stored(created("私の世界", name));
    // Created and updated times become NOW in ms. Posts are restamped NOW, NOW+1 and NOW+2 in list
    // order, whatever at they had (9, 8 or none), so list order and time order agree.
    EXPECT_EQ(write_compact_json(doc.at("nodes").at("root")),
              write_compact_json(parse_json(
                  R"({"id": "root", "title": "r", "created": )" + std::to_string(t) +
                  R"(, "updated": )" + std::to_string(t) + R"(, "posts": [{"text": "a", "at": )" +
                  std::to_string(t) + R"(}, {"text": "b", "at": )" + std::to_string(t + 1) +
                  R"(}, {"text": "c", "at": )" + std::to_string(t + 2) + "}]}")));
    // n1 had no created field and gets one all the same.
    EXPECT_EQ(doc.at("nodes").at("n1").at("created"), json::value(t));
    EXPECT_EQ(doc.at("links"), parse_json(R"([{"from": "root", "to": "n1"}])"));
    EXPECT_EQ(doc.at("name"), json::value("私の世界"));
    // Template-only fields are dropped, and the name is the one given, not the template's.
    EXPECT_EQ(doc.as_object().if_contains("template_desc"), nullptr);
    EXPECT_EQ(doc.as_object().if_contains("extra"), nullptr);
  }
  // A named template without a file gives the empty world, without an error.
  EXPECT_EQ(topic_count(stored(created("x", "team"))), 0);
}

TEST_F(CatalogueTest, TrashKeepsThirtyDaysTwentyThreeHours_RemovesThirtyOneDays) {
  // Thirty days and 23 hours old is inside the limit and 31 days is past it. The listing deletes
  // the old file rather than only leaving it out.
  const auto kept = NOW - days(30) - hours(23);
  write_text(trash() / ("w1__" + local_stamp(kept) + ".json"), R"({"name": "残る"})");
  const auto old = trash() / ("w2__" + local_stamp(NOW - days(31)) + ".json");
  write_text(old, R"({"name": "消える"})");
  const auto list = list_trash_worlds(worlds, NOW);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("name"), json::value("残る"));
  // The deleted value is read back from the file name, which holds whole seconds, hence the floor.
  EXPECT_EQ(list[0].at("deleted"), json::value(ms(floor<seconds>(kept))));
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(CatalogueTest, DeleteTwiceInOneSecond_KeepsBothDeletions) {
  for (const char* content : {R"({"name": "first"})", R"({"name": "second"})"}) {
    write_text(worlds.worlds_folder() / "w1.json", content);
    EXPECT_EQ(
        write_compact_json(testkit::shown(delete_world(worlds, saver, json::value("w1"), NOW))),
        R"({"ok": true})");
  }
  // The second deletion in the same second takes the next second's stamp, so it never overwrites
  // the first trash file.
  EXPECT_EQ(read_text(trash() / "w1__20250314183005.json"), R"({"name": "first"})");
  EXPECT_EQ(read_text(trash() / "w1__20250314183006.json"), R"({"name": "second"})");
}

// Trash files put there by hand: restoring never makes a file that no world id reaches.
TEST_F(CatalogueTest, RestoreHandMadeTrashNames_GetANewWorldId) {
  // Each name lacks a usable world id before the double underscore; "main" counts as such a name
  // too.
  for (const char* name : {"main__20250314183005.json", "a.b__20250314183005.json",
                           "20250314183005.json", "__20250314183005.json"}) {
    SCOPED_TRACE(name);
    write_text(trash() / name, R"({"name": "手"})");
    const auto answer = testkit::shown(restore_world(worlds, saver, json::value(name), NOW));
    const std::string id(answer.at("id").as_string());
    EXPECT_TRUE(std::regex_match(id, std::regex("w20250314183005[0-9a-f]{4}"))) << id;
    EXPECT_EQ(read_text(worlds.worlds_folder() / (id + ".json")), R"({"name": "手"})");
  }
  // Restoring main__… never writes the main world's file.
  EXPECT_FALSE(fs::exists(worlds.main_file()));
}

}  // namespace
}  // namespace vantorel::store
