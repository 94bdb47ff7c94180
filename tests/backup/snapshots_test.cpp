#include "backup/snapshots.hpp"

#include "backup/day_copies.hpp"
#include "core/layout.hpp"
#include "testkit/testkit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::backup {
namespace {

using testkit::read_text;
using testkit::write_text;

// 2025-03-14 09:30:05 local time, and a later start every minute after it.
std::time_t start(int n) {
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give March 2025. mktime normalises
  // minutes past 59, so start(40) is 10:10:05. tm_isdst of -1 lets mktime decide daylight saving.
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 9;
  tm.tm_min = 30 + n;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// If stat fails, a test failure is recorded and a zeroed struct is returned, so the comparisons
// that follow fail rather than crash.
struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// The same device and inode means two names for one file, that is, a hard link.
bool same_file(const fs::path& a, const fs::path& b) {
  const auto sa = stat_of(a), sb = stat_of(b);
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Sorting puts the timestamp-named snapshot folders oldest first.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Has the shape of a link call that reports through error_code. It fails every time, like a file
// system without hard links.
void refuse_links(const fs::path&, const fs::path&, std::error_code& ec) {
  ec = std::make_error_code(std::errc::operation_not_permitted);
}

class Snapshots : public ::testing::Test {
 protected:
  testkit::TempDir home;
  // Each test gets its own home, so the snapshots path is fresh for each fixture.
  fs::path snaps = vantorel::layout::snapshots(home.path());
  void world(const std::string& relative, const std::string& text) {
    write_text(home / relative, text);
  }
};

// An existing but empty worlds folder and no data.json give no snapshot, and no backups folder is
// created either.
TEST_F(Snapshots, EmptyDataHome_NoSnapshotAndNoFolder) {
  fs::create_directories(home / "worlds");
  EXPECT_EQ(startup_backup(home.path(), start(0)), std::nullopt);
  EXPECT_FALSE(fs::exists(vantorel::layout::backups(home.path())));
}

TEST_F(Snapshots, UnchangedWorldsAreLinked_ChangedOnesCopiedWithTimeAndMode) {
  world("data.json", "main");
  world("worlds/w1.json", "one");
  world("worlds/w2.json", "two");
  world("worlds/notes.txt", "not a world");
  const auto first = startup_backup(home.path(), start(0));
  ASSERT_TRUE(first);
  // The folder name is the start's local time in YYYYMMDD-HHMMSS form.
  EXPECT_EQ(first->filename(), "20250314-093005");
  // Only ".json" files under worlds are taken; notes.txt is left out.
  EXPECT_EQ(names_in(*first / "worlds"), (std::vector<std::string>{"w1.json", "w2.json"}));

  const auto second = startup_backup(home.path(), start(1));
  for (const char* place : {"data.json", "worlds/w1.json", "worlds/w2.json"}) {
    SCOPED_TRACE(place);
    EXPECT_TRUE(same_file(*first / place, *second / place));
    // A link count of two means one name in each snapshot. The first snapshot therefore holds
    // copies and is not linked to the live files in home.
    EXPECT_EQ(stat_of(*second / place).st_nlink, 2u);
  }

  // Same size, a new mode and a modification time set fifty hours back, so neither size nor time
  // can show the change. Only comparing bytes can.
  world("worlds/w1.json", "uno");  // same size as before: the bytes decide
  fs::permissions(home / "worlds" / "w1.json", fs::perms(0600));
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(home / "worlds" / "w1.json", old_time);
  // The changed w1 must be copied with its time and mode, and the unchanged w2 still linked.
  const auto third = startup_backup(home.path(), start(2));
  EXPECT_FALSE(same_file(*second / "worlds/w1.json", *third / "worlds/w1.json"));
  EXPECT_EQ(read_text(*third / "worlds/w1.json"), "uno");
  EXPECT_EQ(fs::last_write_time(*third / "worlds/w1.json"), old_time);
  EXPECT_EQ(stat_of(*third / "worlds/w1.json").st_mode & 0777, 0600u);
  // The new copy must not write through the old link into the second snapshot.
  EXPECT_EQ(read_text(*second / "worlds/w1.json"), "one");
  EXPECT_TRUE(same_file(*second / "worlds/w2.json", *third / "worlds/w2.json"));
}

TEST_F(Snapshots, OnlyMainWorld_StillHasAnEmptyWorldsFolder) {
  world("data.json", "main");
  const auto s = startup_backup(home.path(), start(0));
  EXPECT_TRUE(fs::is_directory(*s / "worlds"));
  EXPECT_TRUE(fs::is_empty(*s / "worlds"));
}

TEST_F(Snapshots, EleventhStartLeavesTen_TheOldestGone) {
  world("data.json", "main");
  // Eleven starts one minute apart. start(0) at 09:30:05 is dropped, leaving start(1) at 09:31:05
  // through start(10) at 09:40:05.
  for (int i = 0; i < 11; ++i) startup_backup(home.path(), start(i));
  const auto names = names_in(snaps);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "20250314-093105");
  EXPECT_EQ(names.back(), "20250314-094005");
}

TEST_F(Snapshots, TwoStartsInOneSecond_SecondGetsASuffixAndLeavesTheFirstAlone) {
  world("data.json", "first");
  const auto a = startup_backup(home.path(), start(0));
  world("data.json", "later");
  // b and c start in the same second as a, so their names get the suffixes -2 and -3. b's data
  // changed, so it is copied; c's is equal to b's, so it is linked to b.
  const auto b = startup_backup(home.path(), start(0));
  const auto c = startup_backup(home.path(), start(0));
  EXPECT_EQ(b->filename(), "20250314-093005-2");
  EXPECT_EQ(c->filename(), "20250314-093005-3");
  EXPECT_EQ(read_text(*a / "data.json"), "first");
  EXPECT_EQ(read_text(*b / "data.json"), "later");
  EXPECT_TRUE(same_file(*b / "data.json", *c / "data.json"));  // b was the previous one for c
}

TEST_F(Snapshots, NoHardLinksOnTheDisk_PlainCopiesKeepTheSnapshotWhole) {
  world("data.json", "main");
  world("worlds/w1.json", "one");
  // SNAPSHOTS_KEPT is passed explicitly only to reach the link argument after it.
  const auto a = startup_backup(home.path(), start(0), SNAPSHOTS_KEPT, refuse_links);
  const auto b = startup_backup(home.path(), start(1), SNAPSHOTS_KEPT, refuse_links);
  EXPECT_FALSE(same_file(*a / "data.json", *b / "data.json"));
  EXPECT_EQ(read_text(*b / "data.json"), "main");
  EXPECT_EQ(read_text(*b / "worlds/w1.json"), "one");
}

// Snapshots made as separate copies (say, before links were used).
class Sharing : public Snapshots {
 protected:
  // Writes a file straight into a named snapshot folder, with no link to any other, and returns
  // its path.
  fs::path put(const std::string& snapshot, const std::string& place, const std::string& text) {
    write_text(snaps / snapshot / place, text);
    return snaps / snapshot / place;
  }
};

// Equal copies in consecutive snapshots all become names of the oldest one, so a, b and c share
// one inode with three links. d1 and d3 are equal but separated by a different file, so they stay
// apart.
TEST_F(Sharing, RunOfEqualCopies_AllEndAsLinksToTheOldest) {
  const auto a = put("20250101-000000", "worlds/w1.json", "same");
  const auto b = put("20250102-000000", "worlds/w1.json", "same");
  const auto c = put("20250103-000000", "worlds/w1.json", "same");
  const auto d1 = put("20250101-000000", "data.json", "x");
  put("20250102-000000", "data.json", "y");
  const auto d3 = put("20250103-000000", "data.json", "x");  // equal only to a non-neighbour
  share_snapshots(snaps);
  EXPECT_TRUE(same_file(a, b));
  EXPECT_TRUE(same_file(a, c));
  EXPECT_EQ(stat_of(a).st_nlink, 3u);
  EXPECT_FALSE(same_file(d1, d3));
  EXPECT_EQ(read_text(c), "same");
}

TEST_F(Sharing, LeftoverTemporaryIsReplaced_RefusedLinkLeavesTheFileAsItWas) {
  const auto a = put("20250101-000000", "data.json", "same");
  const auto b = put("20250102-000000", "data.json", "same");
  // A stray data.lnk sits beside b's data.json before either pass runs.
  write_text(snaps / "20250102-000000" / "data.lnk", "left by an interrupted pass");

  // With links refused, b must still hold its original bytes, neither removed nor emptied.
  share_snapshots(snaps, refuse_links);
  EXPECT_FALSE(same_file(a, b));
  EXPECT_EQ(read_text(b), "same");

  // With working links, b joins a, and the stray file is gone afterwards.
  share_snapshots(snaps);
  EXPECT_TRUE(same_file(a, b));
  EXPECT_EQ(read_text(b), "same");
  EXPECT_FALSE(fs::exists(snaps / "20250102-000000" / "data.lnk"));
}

TEST_F(Sharing, TidyBackupsCompactsDayCopiesThenShares) {
  write_text(vantorel::layout::backups(home.path()) / "data-2025-03-14.json", "day copy");
  const auto a = put("20250101-000000", "data.json", "same");
  const auto b = put("20250102-000000", "data.json", "same");
  // A single call on the home both compresses the plain day copy and links the equal snapshot
  // files.
  tidy_backups(home.path());
  EXPECT_TRUE(fs::exists(vantorel::layout::backups(home.path()) / "data-2025-03-14.json.gz"));
  EXPECT_FALSE(fs::exists(vantorel::layout::backups(home.path()) / "data-2025-03-14.json"));
  EXPECT_TRUE(same_file(a, b));
}

}  // namespace
}  // namespace vantorel::backup
