/*
 * Checks the Saver, which writes each world's JSON file under a revision number and remembers
 * which node and meta keys each revision touched. Whole saves replace the document but keep the
 * stored intro and tour and set rev one past the stored value. Patches name a base revision: when
 * none of their keys changed since that base they are applied, and merged reports whether the base
 * was behind. Each write keeps a short-term .bak copy and a gzip copy per day, and a failed write
 * leaves file, revision and log unchanged. The fixture aims at one world id, and restart drops the
 * in-memory log.
 */
#include "store/saver.hpp"

#include "backup/day_copies.hpp"
#include "backup/gzip.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::store {
namespace {

using core::parse_json;
using core::write_compact_json;
using testkit::read_text;
using testkit::write_text;

json::object obj(const char* text) {
  return parse_json(text).as_object();
}

// A data home with a Saver, working on one world at a time as a request does.
class SaverTest : public ::testing::Test {
 protected:
  testkit::TempDir home;
  Worlds worlds{home.path()};
  std::unique_ptr<Saver> saver = std::make_unique<Saver>(worlds);

  // The main world is stored as data.json in the home, and its copies are named after that file.
  std::string world = "main";

  void use_world(const std::string& id) { world = id; }
  // "ok", "conflict" or "invalid", then the answer's object.
  std::string answer(const char* patch) {
    const auto r = saver->save_patch(world, obj(patch));
    if (r) return "ok " + write_compact_json(*r);
    // The failure kind separates a clash with earlier revisions from a malformed request.
    const bool conflict = r.error().kind == core::FailureKind::conflict;
    return (conflict ? "conflict " : "invalid ") + write_compact_json(core::as_json(r.error()));
  }
  json::value stored() { return parse_json(read_text(worlds.data_path(world))); }
  // A new Saver starts with an empty log, so it knows only what the file holds.
  void restart() { saver = std::make_unique<Saver>(worlds); }
};

TEST_F(SaverTest, WholeSave_KeepsStoredIntroRaisesRevAndTakesCopies) {
  use_world("main");
  const std::string rev4 = "{\n \"name\": \"w\",\n \"intro\": \"ようこそ\",\n \"rev\": 4\n}";
  write_text(worlds.main_file(), rev4);
  const fs::path bak = worlds.main_file().string() + ".bak";
  // Back-dating the copy by five minutes makes it due for a refresh at the next save.
  write_text(bak, "five minutes old");
  fs::last_write_time(bak, fs::file_time_type::clock::now() - std::chrono::minutes(5));

  // The given rev 2 is ignored, and the result is 5, the stored 4 plus one. The name and x come
  // from the save, but the intro stays the stored one.
  EXPECT_EQ(saver->save(world, obj(R"({"name": "w2", "intro": "別の", "rev": 2, "x": 1})")).value(),
            5);
  EXPECT_EQ(write_compact_json(stored()),
            R"({"name": "w2", "intro": "ようこそ", "rev": 5, "x": 1})");
  // The refreshed copy holds the file text from before this save.
  EXPECT_EQ(read_text(bak), rev4);
  // The day copy is named after the local date and holds the same pre-save text, gzipped.
  const auto copy = vantorel::layout::backups(home.path()) /
                    ("data-" + core::format_local(std::time(nullptr), "%Y-%m-%d") + ".json.gz");
  EXPECT_EQ(backup::gzip_decompress(read_text(copy)), rev4);
  EXPECT_FALSE(fs::exists(home / "data.tmp"));

  // A later patch from before the whole save conflicts on all its keys.
  EXPECT_EQ(
      answer(R"({"base": 4, "nodes": {"a": {}}, "meta": {"name": "x"}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 5, "nodes": ["a"], "meta": ["name"]})");
}

TEST_F(SaverTest, WholeSave_TourKeptOnlyWhenStored_RevAddedLast) {
  use_world("w1");
  EXPECT_EQ(saver->save(world, obj(R"({"tour": [1], "name": "n"})")).value(), 1);
  // With no stored file, the given tour is kept, and rev is appended after the given keys.
  EXPECT_EQ(write_compact_json(stored()), R"({"tour": [1], "name": "n", "rev": 1})");
  EXPECT_EQ(saver->save(world, obj(R"({"name": "n", "tour": [2]})")).value(), 2);
  // A tour is already stored, so the given [2] is dropped.
  EXPECT_EQ(write_compact_json(stored()), R"({"name": "n", "tour": [1], "rev": 2})");
}

TEST_F(SaverTest, WholeSave_OverBrokenFileStartsAtRevisionOne) {
  use_world("main");
  write_text(worlds.main_file(), "{\"intro\": \"x\", broken");
  // An unreadable file counts as rev 0, and its intro is not carried over.
  EXPECT_EQ(saver->save(world, obj(R"({"name": "new"})")).value(), 1);
  EXPECT_EQ(write_compact_json(stored()), R"({"name": "new", "rev": 1})");
}

// World w1 at revision 10 whose log ends with (9, {n:a}) and (10, {n:b, m:name}).
class ConflictExample : public SaverTest {
 protected:
  void SetUp() override {
    use_world("w1");
    // The file starts at rev 8, and the two patches below raise it to 9 and then 10.
    write_text(worlds.data_path(world),
               R"({"name": "w1", "nodes": {"root": {}, "b": {}, "c": {}}, "rev": 8})");
    ASSERT_EQ(answer(R"({"base": 8, "nodes": {"a": {"v": 9}}})"),
              R"(ok {"ok": true, "rev": 9, "merged": false})");
    ASSERT_EQ(answer(R"({"base": 9, "nodes": {"b": {"v": 10}}, "meta": {"name": "n"}})"),
              R"(ok {"ok": true, "rev": 10, "merged": false})");
  }
};

TEST_F(ConflictExample, ClashOnlyOnTheKeysTouchedSinceBase) {
  // Node b changed at 10, after base 8, and is listed. Node c was untouched but is not removed,
  // because a refused patch applies none of its keys.
  EXPECT_EQ(
      answer(R"({"base": 8, "nodes": {"b": {"v": "mine"}, "c": null}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 10, "nodes": ["b"], "meta": []})");
  EXPECT_EQ(stored().at("rev"), 10);
  // Node c alone meets no change since base 8, so it is applied, and merged is true because the
  // base was behind.
  EXPECT_EQ(answer(R"({"base": 8, "nodes": {"c": null}})"),
            R"(ok {"ok": true, "rev": 11, "merged": true})");
  EXPECT_FALSE(stored().at("nodes").as_object().contains("c"));
}

TEST_F(ConflictExample, AfterARestartTheLogCannotTell) {
  restart();
  // With no log, the saver cannot tell which keys changed since base 8, so it lists c as well as
  // b.
  EXPECT_EQ(
      answer(R"({"base": 8, "nodes": {"b": {}, "c": null}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 10, "nodes": ["b", "c"], "meta": []})");
  // A patch on the stored revision goes through as usual.
  EXPECT_EQ(answer(R"({"base": 10, "nodes": {"c": null}})"),
            R"(ok {"ok": true, "rev": 11, "merged": false})");
}

TEST_F(ConflictExample, PatchEdgeCases) {
  struct Case {
    const char* name;
    const char* patch;
    const char* expected;
  };
  // The state starts at rev 10. A missing base counts as a merge. A base given as text, as a
  // fraction, or ahead of the stored rev clashes on all the patch's keys. The meta keys intro,
  // tour, rev and nodes raise the rev and enter the log but leave the document unchanged, so a
  // later patch from base 12 clashes on tour. A nodes value that is not an object, or removing the
  // root, is refused, and none of that patch's keys are applied.
  const Case cases[] = {
      {"empty patch without base", R"({})", R"(ok {"ok": true, "rev": 11, "merged": true})"},
      {"base equal removes a missing node", R"({"base": 11, "nodes": {"zz": null}})",
       R"(ok {"ok": true, "rev": 12, "merged": false})"},
      {"text base", R"({"base": "12", "nodes": {"q": {}}})",
       R"(conflict {"error": "conflict", "code": "conflict", "rev": 12, "nodes": ["q"], "meta": []})"},
      {"fraction base", R"({"base": 11.5, "meta": {"k": 1}})",
       R"(conflict {"error": "conflict", "code": "conflict", "rev": 12, "nodes": [], "meta": ["k"]})"},
      {"base ahead", R"({"base": 13, "nodes": {"q": {}}})",
       R"(conflict {"error": "conflict", "code": "conflict", "rev": 12, "nodes": ["q"], "meta": []})"},
      {"kept and reserved keys are logged but unchanged",
       R"({"base": 12, "meta": {"intro": 1, "tour": 2, "rev": 99, "nodes": {}}})",
       R"(ok {"ok": true, "rev": 13, "merged": false})"},
      {"they clash later", R"({"base": 12, "meta": {"tour": 3}})",
       R"(conflict {"error": "conflict", "code": "conflict", "rev": 13, "nodes": [], "meta": ["tour"]})"},
      {"nodes not an object", R"({"base": 13, "nodes": [1]})",
       R"(invalid {"error": "変更の形式が正しくありません", "code": "invalid_request"})"},
      {"the root removed", R"({"base": 13, "nodes": {"root": null, "q": {}}})",
       R"(invalid {"error": "変更の形式が正しくありません", "code": "invalid_request"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(c.patch), c.expected);
  }
  const auto doc = stored();
  EXPECT_FALSE(doc.as_object().contains("intro"));
  EXPECT_FALSE(doc.as_object().contains("tour"));
  EXPECT_EQ(doc.at("rev"), 13);
  EXPECT_TRUE(doc.at("nodes").as_object().contains("root"));
}

TEST_F(ConflictExample, AWorldSavedAnewAfterItsFileWentAwayNeverRepeatsARevision) {
  // Deleted to the trash while a window still had it open: that window's whole save, or its
  // patch, makes the world again. Revisions go on from the highest given, so that a window
  // still holding revision 10 of the old world gets a clash instead of being taken as current.
  fs::remove(worlds.data_path(world));
  // The result is 11, one past the highest revision handed out before the file went away, not 1.
  EXPECT_EQ(saver->save(world, obj(R"({"name": "w1", "nodes": {"root": {}, "b": {"v": "anew"}}})"))
                .value(),
            11);
  // Node b was touched at 11, after this window's base 10.
  EXPECT_EQ(
      answer(R"({"base": 10, "nodes": {"b": {"v": "old copy"}}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 11, "nodes": ["b"], "meta": []})");
  fs::remove(worlds.data_path(world));
  // Base 0 matches the missing file, yet the next number is still 12.
  EXPECT_EQ(answer(R"({"base": 0, "nodes": {"c": {}}})"),
            R"(ok {"ok": true, "rev": 12, "merged": false})");
  EXPECT_EQ(stored().at("rev"), 12);
}

TEST_F(SaverTest, ConflictListsFiftyNodeIdsSortedAndEveryMetaKey) {
  use_world("main");
  std::string nodes, meta;
  // This builds 60 node ids, 100 to 159, and 55 meta keys k0 to k54.
  for (int i = 0; i < 60; ++i) nodes += (i ? ",\"" : "\"") + std::to_string(100 + i) + "\": {}";
  for (int i = 0; i < 55; ++i)
    meta += (i ? ",\"" : "\"") + std::string("k") + std::to_string(i) + "\": 1";
  const std::string patch = "{\"base\": 0, \"nodes\": {" + nodes + "}, \"meta\": {" + meta + "}}";
  // On the empty world, base 0 is current, so every key is applied at rev 1.
  ASSERT_TRUE(saver->save_patch(world, obj(patch.c_str())));
  const auto conflict =
      saver->save_patch(world, obj(("{\"base\": 0," + patch.substr(11)).c_str())).error();
  ASSERT_EQ(conflict.kind, core::FailureKind::conflict);
  const auto& ids = conflict.details.at("nodes").as_array();
  // The node list is cut to the 50 lowest ids in sorted order, but the meta list is not cut.
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "100");
  EXPECT_EQ(ids.back(), "149");
  EXPECT_EQ(conflict.details.at("meta").as_array().size(), 55u);
  EXPECT_EQ(conflict.details.at("meta").as_array()[2], "k10");  // by code point: k0, k1, k10, ...
}

TEST_F(SaverTest, FirstPatchOfANewWorld) {
  use_world("fresh");
  EXPECT_EQ(
      answer(R"({"base": 3, "nodes": {"a": {}}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 0, "nodes": ["a"], "meta": []})");
  EXPECT_FALSE(fs::exists(worlds.data_path(world)));
  EXPECT_EQ(answer(R"({"base": 0, "nodes": {"a": {"title": "一"}}})"),
            R"(ok {"ok": true, "rev": 1, "merged": false})");
  // The first patch builds the default world with its root, then adds a.
  EXPECT_EQ(
      write_compact_json(stored()),
      R"({"name": "新しい世界", "nodes": {"root": {"id": "root", "parent": null, "title": "はじまり", "x": 0, "y": 0}, "a": {"title": "一"}}, "links": [], "rev": 1})");
}

TEST_F(SaverTest, LogCoversFiveHundredWritesNotMore) {
  use_world("main");
  ASSERT_EQ(answer(R"({"base": 0, "nodes": {"mine": {}}})"),
            R"(ok {"ok": true, "rev": 1, "merged": false})");
  // Each patch here moves the world one revision on, to 501 in all, and touches only other.
  for (int rev = 1; rev <= 500; ++rev) {
    const auto patch = "{\"base\": " + std::to_string(rev) + ", \"nodes\": {\"other\": {}}}";
    ASSERT_TRUE(saver->save_patch(world, obj(patch.c_str())));
  }
  // 500 patches since base 1: decided key by key.
  EXPECT_EQ(answer(R"({"base": 1, "nodes": {"mine": {"v": 1}}})"),
            R"(ok {"ok": true, "rev": 502, "merged": true})");
  // 501 since base 1 now: the log cannot tell.
  EXPECT_EQ(
      answer(R"({"base": 1, "nodes": {"mine": {"v": 2}}})"),
      R"(conflict {"error": "conflict", "code": "conflict", "rev": 502, "nodes": ["mine"], "meta": []})");
}

TEST_F(SaverTest, ShortTermCopyRefreshedAtMostOnceAMinute) {
  TimePoint now = std::chrono::system_clock::now();
  // The saver takes its time from this lambda, so a test steers it by changing now.
  saver = std::make_unique<Saver>(worlds, [&] { return now; });
  use_world("main");
  ASSERT_EQ(saver->save(world, obj(R"({"v": 1})")).value(), 1);
  EXPECT_FALSE(fs::exists(home / "data.json.bak"));  // nothing to copy before the first write
  ASSERT_EQ(saver->save(world, obj(R"({"v": 2})")).value(), 2);
  // The copy was taken before the second write, so it holds v 1.
  const auto after_second = read_text(home / "data.json.bak");
  EXPECT_NE(after_second.find("\"v\": 1"), std::string::npos);
  // The minute counts from the copy's own time, as the file system keeps it.
  const TimePoint copied(
      std::chrono::nanoseconds(core::stamp_of(home / "data.json.bak")->mtime_ns));
  // This is 59 s after the copy's own mtime, too soon, so the copy keeps v 1.
  now = copied + std::chrono::seconds(59);
  ASSERT_EQ(saver->save(world, obj(R"({"v": 3})")).value(), 3);
  EXPECT_EQ(read_text(home / "data.json.bak"), after_second);
  // At 61 s the copy is refreshed with the file as it was before this save, v 3.
  now = copied + std::chrono::seconds(61);
  ASSERT_EQ(saver->save(world, obj(R"({"v": 4})")).value(), 4);
  EXPECT_NE(read_text(home / "data.json.bak").find("\"v\": 3"), std::string::npos);
}

TEST_F(SaverTest, DayCopiesAreDatedByTheSaversClock) {
  // Setting TZ to UTC makes the local date used in copy names equal the UTC day.
  setenv("TZ", "UTC", 1);
  tzset();
  // The clock starts at 23:00, an hour before midnight.
  auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(23);
  saver = std::make_unique<Saver>(worlds, [&] { return TimePoint(now); });
  use_world("main");
  ASSERT_EQ(saver->save(world, obj(R"({"v": 1})")).value(), 1);
  ASSERT_EQ(saver->save(world, obj(R"({"v": 2})")).value(), 2);  // the first copy of the day: v 1
  // Two hours later the clock has crossed midnight, so this save takes the next day's first copy.
  now += std::chrono::hours(2);
  ASSERT_EQ(saver->save(world, obj(R"({"v": 3})")).value(), 3);  // the next day's: v 2
  const auto copy = [&](const char* day) {
    return backup::gzip_decompress(
        read_text(layout::backups(home.path()) / ("data-" + std::string(day) + ".json.gz")));
  };
  EXPECT_NE(copy("2025-03-14").find("\"v\": 1"), std::string::npos);
  EXPECT_NE(copy("2025-03-15").find("\"v\": 2"), std::string::npos);
}

TEST_F(SaverTest, ShortTermCopyThatCannotBeWrittenLeavesTheOldOneWhole) {
  use_world("main");
  ASSERT_EQ(saver->save(world, obj(R"({"v": 1})")).value(), 1);
  ASSERT_EQ(saver->save(world, obj(R"({"v": 2})")).value(), 2);
  const fs::path bak = home / "data.json.bak";
  const auto old_copy = read_text(bak);
  fs::last_write_time(bak, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::create_directory(home / "data.json.bak.tmp");  // the copy cannot be written
  EXPECT_THROW(saver->save(world, obj(R"({"v": 3})")).value(), std::exception);
  // The save throws before the file is written: the old copy stays whole and the world stays at v
  // 2.
  EXPECT_EQ(read_text(bak), old_copy);
  EXPECT_EQ(stored().at("v"), 2);
}

TEST_F(SaverTest, FailedWriteLeavesNothingAheadOfTheFile) {
  use_world("main");
  ASSERT_EQ(answer(R"({"base": 0, "nodes": {"a": {"v": 1}}})"),
            R"(ok {"ok": true, "rev": 1, "merged": false})");
  const auto before = read_text(worlds.main_file());
  // A directory at data.tmp blocks the temporary file. The saver removes it after a failure, so
  // the test has to block it again before the second save.
  const auto block_temporary = [&] { fs::create_directory(home / "data.tmp"); };
  block_temporary();
  EXPECT_THROW(saver->save_patch(world, obj(R"({"base": 1, "nodes": {"a": {"v": 2}}})")),
               std::exception);
  block_temporary();
  EXPECT_THROW(saver->save(world, obj(R"({"v": 3})")).value(), std::exception);
  EXPECT_EQ(read_text(worlds.main_file()), before);
  // No temporary is left behind by either failed write.
  EXPECT_FALSE(fs::exists(home / "data.tmp"));
  // Neither the revision nor the node nor a log entry of the failed writes survived.
  EXPECT_EQ(saver->current_rev(world), 1);
  EXPECT_EQ(answer(R"({"base": 1, "nodes": {"b": {}}})"),
            R"(ok {"ok": true, "rev": 2, "merged": false})");
  // Node a still holds v 1 from the first patch, and b is added at rev 2.
  EXPECT_EQ(stored().at("nodes").at("a").at("v"), 1);
}

TEST_F(SaverTest, StoredFileNotJson_PatchAndRevFailWithNothingWritten) {
  use_world("main");
  write_text(worlds.main_file(), "not json");
  // Both calls throw on an unreadable file instead of treating it as empty, and no backup folder
  // is created.
  EXPECT_THROW(saver->save_patch(world, obj(R"({"base": 0})")), store::UnreadableWorld);
  EXPECT_THROW(saver->current_rev(world), store::UnreadableWorld);
  EXPECT_EQ(read_text(worlds.main_file()), "not json");
  EXPECT_FALSE(fs::exists(vantorel::layout::backups(home.path())));
}

TEST(RevOf, IntegerOrWholePartWithinTheHighestElseNone) {
  // Integers pass through. Fractions keep their whole part, cut toward zero. Text, a non-object,
  // and an integer above the int64 range all give 0. Doubles beyond the range are clamped to plus
  // or minus MAX_REV.
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"rev": 12})", 12},
      {R"({"rev": 12.9})", 12},
      {R"({"rev": -3.5})", -3},
      {R"({"rev": "12"})", 0},
      {R"({"rev": 18446744073709551615})", 0},
      {R"({"rev": 9223372036854775807})", MAX_REV},
      {R"({"rev": 3.9e19})", MAX_REV},
      {R"({"rev": -1e300})", -MAX_REV},
      {R"([12])", 0},
  };
  for (const auto& [doc, rev] : cases) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(rev_of(parse_json(doc)), rev);
  }
}

TEST_F(SaverTest, WorldAtTheHighestRevision_RefusesEveryChangeWithNothingWritten) {
  use_world("main");
  const std::string top = R"({"nodes": {"root": {}}, "rev": 9223372036854775807})";
  write_text(worlds.main_file(), top);
  EXPECT_EQ(saver->current_rev(world), MAX_REV);
  // At MAX_REV there is no next revision, so both the patch and the whole save return a failure
  // without throwing.
  EXPECT_FALSE(saver->save_patch(world, obj(R"({"base": 9007199254740991, "nodes": {"a": {}}})")));
  EXPECT_FALSE(saver->save(world, obj(R"({"nodes": {"root": {}}})")));
  EXPECT_EQ(read_text(worlds.main_file()), top);
}

TEST_F(SaverTest, CurrentRevFollowsOutsideChangesOfTheFile) {
  use_world("main");
  // A missing file counts as rev 0. Later reads follow the file as it changes, with no restart.
  EXPECT_EQ(saver->current_rev(world), 0);
  write_text(worlds.main_file(), R"({"rev": 7})");
  EXPECT_EQ(saver->current_rev(world), 7);
  write_text(worlds.main_file(), R"({"rev": 12, "pad": 1})");
  EXPECT_EQ(saver->current_rev(world), 12);
}

}  // namespace
}  // namespace vantorel::store
