// A world file changed under the saver by a sync tool: another device's version put in place
// (temporary, removal, rename), and conflict copies beside it.
#include "store/saver.hpp"

#include "core/layout.hpp"
#include "store/sync.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantorel::store {
namespace {

using core::parse_json;
using core::write_compact_json;
using testkit::read_text;
using testkit::write_text;

class OutsideChanges : public ::testing::Test {
 protected:
  testkit::TempDir home;
  Worlds worlds{home.path()};
  // The saver sits behind a pointer so that a test can replace it, which drops its memory as a
  // restart would.
  std::unique_ptr<Saver> saver = std::make_unique<Saver>(worlds);

  void SetUp() override {
    // Both devices start from the same world: the saver reads it once (its base), and a topic
    // of this device's is changed, as the page would.
    write_text(worlds.main_file(), R"({"name": "w", "nodes": {"root": {"title": "r"},
      "a": {"title": "A", "posts": [{"text": "1", "at": 1}]}, "b": {"title": "B"}}, "rev": 5})");
    // Every later change of the file is judged against this first read at rev 5.
    EXPECT_EQ(saver->current_rev("main"), 5);
  }

  std::string patch(const std::string& body) {
    const auto r = saver->save_patch("main", parse_json(body).as_object());
    // Returns either the answer object or the failure as JSON, both compact, so a test can compare
    // strings.
    return r ? write_compact_json(*r) : write_compact_json(core::as_json(r.error()));
  }
  // Puts another device's version in place as the sync tool does: its temporary, the old file
  // removed, the temporary renamed, with the other device's modification time.
  void arrive(const std::string& doc, const fs::path& file) {
    // The temporary gets a hidden name beside the target file, as the sync tool names its own.
    const auto temporary = file.parent_path() / (".syncthing." + file.filename().string() + ".tmp");
    write_text(temporary, doc);
    // Setting the file time an hour back means the arrival cannot be spotted by a newer
    // modification time.
    fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Removing the file before the rename leaves a moment in which the world file is missing.
    fs::remove(file);
    fs::rename(temporary, file);
  }
  void arrive(const std::string& doc) { arrive(doc, worlds.main_file()); }
  // Returns the world text the saver serves for main, parsed.
  json::value answered() { return parse_json(saver->answer("main")); }
  std::string nodes() { return write_compact_json(answered().at("nodes")); }
};

TEST_F(OutsideChanges, ASuccessorIsANewRevision_WrittenNowhere_AndPatchesMergeByTopic) {
  // This device's patch from base 5 becomes its revision 6.
  ASSERT_EQ(patch(R"({"base": 5, "nodes": {"a": {"title": "A here"}}})"),
            R"({"ok": true, "rev": 6, "merged": false})");
  const std::string there =
      R"({"name": "w", "nodes": {"root": {"title": "r"}, "a": {"title": "A here"}, "b": {"title": "B there"}}, "rev": 6})";
  // The other device's file also claims rev 6 but has b changed.
  arrive(there);

  // The other device's number 6 is not this device's 6.
  EXPECT_EQ(saver->current_rev("main"), 7);
  EXPECT_EQ(read_text(worlds.main_file()), there) << "taking in writes nothing";
  EXPECT_EQ(answered().at("rev"), 7);
  EXPECT_EQ(nodes(),
            R"({"root": {"title": "r"}, "a": {"title": "A here"}, "b": {"title": "B there"}})");
  // The outside flag reports that the current revision came from the file rather than from this
  // saver.
  const auto state = saver->state("main");
  EXPECT_EQ(state.at("outside"), true);

  // A page that saw revision 6 merges on other topics and clashes on the one that came in.
  EXPECT_EQ(patch(R"({"base": 6, "nodes": {"root": {"title": "R"}}})"),
            R"({"ok": true, "rev": 8, "merged": true})");
  // Topic b is what revision 7 brought in after the page's base 6, so it clashes. The refused
  // patch writes nothing, and the rev stays 8.
  EXPECT_EQ(patch(R"({"base": 6, "nodes": {"b": {"title": "B mine"}}})"),
            R"({"error": "conflict", "code": "conflict", "rev": 8, "nodes": ["b"], "meta": []})");
  EXPECT_EQ(parse_json(read_text(worlds.main_file())).at("rev"), 8);
  EXPECT_EQ(saver->state("main").at("outside"), false)
      << "the latest revision is this device's again";
}

// The fault measured before: a version from the other device that never saw this device's
// change replaced the file, and the change was silently gone.
TEST_F(OutsideChanges, AVersionThatMissedAChangeHereIsJoined_AndTheJoinWritten) {
  ASSERT_EQ(
      patch(
          R"({"base": 5, "nodes": {"a": {"title": "A here", "posts": [{"text": "1", "at": 1}]}}})"),
      R"({"ok": true, "rev": 6, "merged": false})");
  // The arriving version never saw "A here" but brings its own b and c.
  arrive(
      R"({"name": "w", "nodes": {"root": {"title": "r"}, "a": {"title": "A", "posts": [{"text": "1", "at": 1}]},
    "b": {"title": "B there"}, "c": {"title": "new there"}}, "rev": 6})");

  EXPECT_EQ(saver->current_rev("main"), 7);
  const auto joined =
      R"({"root": {"title": "r"}, "a": {"title": "A here", "posts": [{"text": "1", "at": 1}]}, )"
      R"("b": {"title": "B there"}, "c": {"title": "new there"}})";
  // The join holds this device's a together with the other side's b and c, both in the answer and
  // on disk.
  EXPECT_EQ(nodes(), joined);
  EXPECT_EQ(write_compact_json(parse_json(read_text(worlds.main_file())).at("nodes")), joined);
  // Nothing is held, since only this side changed a.
  EXPECT_TRUE(saver->held("main").at("nodes").as_object().empty());
}

TEST_F(OutsideChanges, TheSameTopicChangedOnBoth_TheFilesVersionStays_OursIsHeld_PostsOfBothKept) {
  ASSERT_EQ(
      patch(
          R"({"base": 5, "nodes": {"a": {"title": "A here", "posts": [{"text": "1", "at": 1}, {"text": "here", "at": 3}]}}})"),
      R"({"ok": true, "rev": 6, "merged": false})");
  // The arriving rev 9 changes a's title and adds a post at 2, while this device added one at 3.
  arrive(R"({"name": "w", "nodes": {"root": {"title": "r"}, "b": {"title": "B"},
    "a": {"title": "A there", "posts": [{"text": "1", "at": 1}, {"text": "there", "at": 2}]}}, "rev": 9})");

  EXPECT_EQ(saver->current_rev("main"), 9) << "the file's own number, being higher";
  // The file's title stays, and the posts of both sides are merged into one list ordered by at.
  EXPECT_EQ(
      write_compact_json(answered().at("nodes").at("a")),
      R"({"title": "A there", "posts": [{"text": "1", "at": 1}, {"text": "there", "at": 2}, {"text": "here", "at": 3}]})");
  // The held entry keeps this device's version of a, and from records that it came from here.
  EXPECT_EQ(
      write_compact_json(saver->held("main")),
      R"({"nodes": {"a": {"title": "A here", "posts": [{"text": "1", "at": 1}, {"text": "here", "at": 3}]}}, "from": {"a": "here"}})");
  EXPECT_EQ(saver->state("main").at("held"), 1);

  // Nothing is lost over a restart: the join was written, the held topics are this device's.
  saver = std::make_unique<Saver>(worlds);
  // The same number after a restart shows that the join was written to the file, not kept only in
  // memory.
  EXPECT_EQ(saver->current_rev("main"), 9);
  EXPECT_EQ(answered().at("nodes").at("a").at("posts").as_array().size(), 3u);
  EXPECT_EQ(saver->state("main").at("held"), 1);
  // Releasing a drops it from the held topics.
  saver->release("main", {"a"});
  EXPECT_TRUE(saver->held("main").at("nodes").as_object().empty());
}

TEST_F(OutsideChanges, AWorldMissingForAMomentIsWaitedFor_NeverTakenForAnEmptyOne) {
  const auto file = worlds.main_file();
  // The temporary name follows the sync tool's pattern for the main file.
  const auto temporary = home / ".syncthing.data.json.tmp";
  write_text(temporary, R"({"name": "w", "nodes": {"root": {"title": "r"},
    "a": {"title": "A", "posts": [{"text": "1", "at": 1}]}, "b": {"title": "B2"}}, "rev": 5})");
  // The file stays missing for about 150 ms while the patch runs on this thread. The saver must
  // wait for it rather than start an empty world.
  fs::remove(file);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    fs::rename(temporary, file);
  });
  const auto answer = patch(R"({"base": 5, "nodes": {"a": {"title": "A2"}}})");
  later.join();
  // The reappeared file differs from the saver's rev 5 in b, so it becomes 6, and the patch from
  // base 5 touches only a and merges at 7.
  EXPECT_EQ(answer, R"({"ok": true, "rev": 7, "merged": true})");
  EXPECT_EQ(nodes(), R"({"root": {"title": "r"}, "a": {"title": "A2"}, "b": {"title": "B2"}})");
  // The name w shows that the world came from the file, not from a new default world.
  EXPECT_EQ(worlds.load("main").at("name"), "w");
}

TEST_F(OutsideChanges, ConflictCopiesAreJoinedThenKeptInTheBackups) {
  ASSERT_EQ(patch(R"({"base": 5, "nodes": {"b": {"title": "B here"}}})"),
            R"({"ok": true, "rev": 6, "merged": false})");
  // This name matches a conflict copy of data.json, the main file.
  const auto copy = home / "data.sync-conflict-20261217-101500-ABCDEF1.json";
  write_text(copy, R"({"name": "w", "nodes": {"root": {"title": "r"}, "b": {"title": "B"},
    "a": {"title": "A", "posts": [{"text": "1", "at": 1}, {"text": "copy", "at": 2}]}, "d": {"title": "only in the copy"}}, "rev": 6})");
  // A second copy that cannot be parsed is moved away but not joined.
  const auto broken = home / "data.sync-conflict-20261217-101501-ABCDEF1.json";
  write_text(broken, "{ broken");

  // Asking for the revision triggers the join, and writing it raises the rev to 7.
  EXPECT_EQ(saver->current_rev("main"), 7);
  // The copy brings its post and topic d, while b keeps this device's newer "B here".
  EXPECT_EQ(
      write_compact_json(parse_json(read_text(worlds.main_file())).at("nodes")),
      R"({"root": {"title": "r"}, "a": {"title": "A", "posts": [{"text": "1", "at": 1}, {"text": "copy", "at": 2}]}, )"
      R"("b": {"title": "B here"}, "d": {"title": "only in the copy"}})");
  // Both copies leave the home and are kept in the merged-copies folder under their own names.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_TRUE(fs::exists(layout::merged_copies(home.path()) / copy.filename()));
  EXPECT_TRUE(fs::exists(layout::merged_copies(home.path()) / broken.filename()));
  const auto state = saver->state("main");
  EXPECT_EQ(write_compact_json(state.at("copies")),
            R"(["data.sync-conflict-20261217-101500-ABCDEF1.json"])");
  EXPECT_EQ(write_compact_json(state.at("unreadable")),
            R"(["data.sync-conflict-20261217-101501-ABCDEF1.json"])");
  // The copies are reported once, and the next state call lists none.
  EXPECT_EQ(saver->state("main").at("copies").as_array().size(), 0u) << "told once";
}

// A conflict copy found at the first look has no base to be judged by: the world's versions
// stay, the copy's differing ones are held, and what only the copy has comes back.
TEST(OutsideChangesAtStart, ACopyWithoutABaseRevertsNothing) {
  testkit::TempDir home;
  Worlds worlds{home.path()};
  Saver saver{worlds};
  write_text(worlds.main_file(),
             R"({"nodes": {"root": {"title": "r"}, "a": {"title": "A new"}}, "rev": 3})");
  write_text(
      home / "data.sync-conflict-20261217-101500-ABCDEF1.json",
      R"({"nodes": {"root": {"title": "r"}, "a": {"title": "A old"}, "x": {"title": "X"}}, "rev": 2})");
  // The file's rev 3 plus one for the written join gives 4.
  EXPECT_EQ(saver.current_rev("main"), 4);
  EXPECT_EQ(write_compact_json(parse_json(read_text(worlds.main_file())).at("nodes")),
            R"({"root": {"title": "r"}, "a": {"title": "A new"}, "x": {"title": "X"}})");
  // With no base, the copy's older a is not taken but held, and from says other.
  EXPECT_EQ(write_compact_json(saver.held("main")),
            R"({"nodes": {"a": {"title": "A old"}}, "from": {"a": "other"}})");
}

TEST(SyncNames, ConflictCopiesAndTheIgnoreFile) {
  struct Case {
    const char* name;
    const char* original;
    bool copy;
  };
  // A name counts as a copy only when its stem and extension match the original's, the stamp has 8
  // and 6 digits, and nothing follows the extension.
  for (const auto& c : std::initializer_list<Case>{
           {"data.sync-conflict-20261217-101500-ABCDEF1.json", "data.json", true},
           {"w1.sync-conflict-20261217-101500-7XKQ2ZA.json", "w1.json", true},
           {"w1.sync-conflict-20261217-101500-7XKQ2ZA.json", "w.json", false},
           {"data.sync-conflict-2026121-101500-ABCDEF1.json", "data.json", false},
           {"data.sync-conflict-20261217-101500-ABCDEF1.json.tmp", "data.json", false},
           {"photo.sync-conflict-20261217-101500-ABCDEF1.png", "photo.png", true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_conflict_copy(c.name, c.original), c.copy);
  }
  testkit::TempDir home;
  for (const char* file :
       {"images/photo.sync-conflict-20261217-101500-ABCDEF1.png", "images/photo.png",
        "過去問/春.sync-conflict-20261217-101500-ABCDEF1.json",
        "data.sync-conflict-20261217-101500-ABCDEF1.json",
        "消した世界/w1__20261201090000.sync-conflict-20261217-101500-ABCDEF1.json"})
    write_text(home / file, "x");
  // Listed here are copies in subfolders and in the trash folder, in code-point order of their
  // paths. Copies of the top-level data file are left out, and plain files are never listed.
  EXPECT_EQ(other_conflict_copies(home.path()),
            (std::vector<std::string>{
                "images/photo.sync-conflict-20261217-101500-ABCDEF1.png",
                "消した世界/w1__20261201090000.sync-conflict-20261217-101500-ABCDEF1.json",
                "過去問/春.sync-conflict-20261217-101500-ABCDEF1.json"}));
  write_ignore_file(home.path());
  // Each expected entry is searched with a newline on both sides, so it must stand as a whole
  // line.
  const auto text = read_text(home / ".stignore");
  for (const char* line :
       {"\n/vantorel.lock\n", "\n*.tmp\n", "\n*.json.bak\n", "\n/linkcache.json\n", "\n/端末ごと\n",
        "\n/書き出し\n", "\n/バックアップ\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  write_text(home / ".stignore", "mine");
  // An ignore file that already exists is left as it is.
  write_ignore_file(home.path());
  EXPECT_EQ(read_text(home / ".stignore"), "mine");
}

}  // namespace
}  // namespace vantorel::store
