/*
 * Checks daily_backup and compact_day_copies against a backups folder inside a temporary home.
 * daily_backup is expected to write one gzip copy per world per local date, named
 * "<name>-<YYYY-MM-DD>.json.gz", and then sweep day copies older than thirty days.
 * compact_day_copies turns plain ".json" day copies into ".gz" ones, but only after the compressed
 * bytes are checked. Copies are decompressed by the system's gzip, so the output has to be
 * standard gzip that another tool can read.
 */
#include "backup/day_copies.hpp"

#include "core/layout.hpp"
#include "core/time.hpp"
#include "platform/process.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::backup {
namespace {

using testkit::read_text;
using testkit::write_text;

// Steps back whole days of 86400 seconds and formats the result in local time, the same form as a
// copy's date. A negative count gives a future date, as in the sweep case with -3. The cast to
// time_t comes before the multiply so the product is not computed in int.
std::string date_days_ago(std::time_t now, int days) {
  return core::format_local(now - static_cast<std::time_t>(days) * 86400, "%Y-%m-%d");
}

// The system's own gzip reads our copies.
std::string system_gunzip(const fs::path& file) {
  // A nonzero exit from gzip records a test failure, but the output is still returned so the
  // comparison after it also reports.
  platform::ProcessSpec spec;
  spec.argv = {"gzip", "-dc", file.string()};
  const auto r = platform::run_process(spec);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

// Both calls pass the same now, so they fall on one date; only the first call's bytes may end up
// in that date's copy.
TEST(DayCopy, FirstWriteOfTheDayKeepsTheBytesBefore_LaterWritesDoNot) {
  testkit::TempDir home;
  const auto world = home / "data.json";
  const auto folder = vantorel::layout::backups(home.path());
  const std::time_t now = std::time(nullptr);
  write_text(world, "{\n \"name\": \"朝\"\n}");
  daily_backup(world, "data", folder, now);
  // The copy's name is built from the name argument ("data") and today's local date, not from the
  // world file's name.
  const auto copy = folder / ("data-" + date_days_ago(now, 0) + ".json.gz");
  EXPECT_EQ(system_gunzip(copy), "{\n \"name\": \"朝\"\n}");
  // No file name in the gzip header (FLG byte has no FNAME bit).
  EXPECT_EQ(read_text(copy)[3] & 0x08, 0);

  // The new content differs in both length and layout, so a rewritten copy could not be mistaken
  // for the old one.
  write_text(world, "{\"name\": \"夜\"}");
  daily_backup(world, "data", folder, now);
  EXPECT_EQ(system_gunzip(copy), "{\n \"name\": \"朝\"\n}");
}

TEST(DayCopy, NothingForAWorldWithoutAFile_AndNoneBesideAnUncompressedCopy) {
  testkit::TempDir home;
  const auto folder = vantorel::layout::backups(home.path());
  const std::time_t now = std::time(nullptr);
  // The world file was never written, so the call must not even create the backups folder.
  daily_backup(home / "worlds" / "w1.json", "w1", folder, now);
  EXPECT_FALSE(fs::exists(folder));

  write_text(home / "data.json", "{}");
  // A plain ".json" copy for today already exists; it counts as today's copy, so no ".gz" is
  // written beside it.
  const auto plain = folder / ("data-" + date_days_ago(now, 0) + ".json");
  write_text(plain, "old");
  daily_backup(home / "data.json", "data", folder, now);
  EXPECT_FALSE(fs::exists(plain.string() + ".gz"));
}

TEST(DayCopy, SweepRemovesCopiesOlderThanThirtyDaysOfAnyWorld) {
  testkit::TempDir home;
  const auto folder = vantorel::layout::backups(home.path());
  const std::time_t now = std::time(nullptr);
  write_text(home / "data.json", "{}");
  struct Case {
    std::string name;
    bool kept;
  };
  // Exactly thirty days old is kept and thirty-one is removed, whatever the world name. Names
  // whose date is not a real calendar date, dates in the future, other extensions and files in a
  // subfolder are all left alone.
  const Case cases[] = {
      {"data-" + date_days_ago(now, 30) + ".json.gz", true},
      {"data-" + date_days_ago(now, 30) + ".json", true},
      {"w1-" + date_days_ago(now, 31) + ".json.gz", false},
      {"w1-" + date_days_ago(now, 31) + ".json", false},
      {"notes-2020-01-01.json", false},
      {"data-2025-02-30.json.gz", true},                      // not a calendar date
      {"data-" + date_days_ago(now, -3) + ".json.gz", true},  // in the future
      {"data-2020-01-01.json.tmp", true},
      {"data-2020-01-01.txt", true},
      {"起動ごと/data-2020-01-01.json", true},
  };
  // Every file holds the same bytes, so only its name can decide whether the sweep removes it.
  for (const auto& c : cases) write_text(folder / c.name, "x");
  // The sweep runs inside a backup of "data", yet the cases above expect old copies of "w1" and
  // "notes" to go too.
  daily_backup(home / "data.json", "data", folder, now);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(folder / c.name), c.kept);
  }
}

// x has only a plain copy, so it is compressed and the plain one removed. y already has both
// forms, so neither is touched. z is a link to a file outside the folder, and a is a link to
// itself.
TEST(Compaction, CompressesVerifiedCopiesAndLeavesPairsAndLinksAlone) {
  testkit::TempDir home;
  const auto folder = vantorel::layout::backups(home.path());
  write_text(folder / "x-2025-01-01.json", "{\"a\": \"一\"}");
  write_text(folder / "y-2025-01-01.json", "plain");
  write_text(folder / "y-2025-01-01.json.gz", "already");
  // A link is no copy of ours: what it points to is not taken in as one.
  write_text(home / "elsewhere.json", "{}");
  fs::create_symlink(home / "elsewhere.json", folder / "z-2025-01-01.json");
  // Nor does a link round in a loop stop the others from being compacted.
  fs::create_symlink("a-2025-01-01.json", folder / "a-2025-01-01.json");
  // With no compressor given, the built-in one is used.
  compact_day_copies(folder);
  EXPECT_TRUE(fs::is_symlink(folder / "z-2025-01-01.json"));
  EXPECT_FALSE(fs::exists(folder / "z-2025-01-01.json.gz"));
  EXPECT_FALSE(fs::exists(folder / "x-2025-01-01.json"));
  EXPECT_EQ(system_gunzip(folder / "x-2025-01-01.json.gz"), "{\"a\": \"一\"}");
  EXPECT_EQ(read_text(folder / "y-2025-01-01.json"), "plain");
  EXPECT_EQ(read_text(folder / "y-2025-01-01.json.gz"), "already");
  // No ".tmp" is left over, which shows any temporary used while compressing is cleaned up once
  // the copy is in place.
  EXPECT_FALSE(fs::exists(folder / "x-2025-01-01.json.tmp"));
}

TEST(Compaction, MismatchKeepsTheUncompressedCopy) {
  testkit::TempDir home;
  const auto folder = vantorel::layout::backups(home.path());
  write_text(folder / "x-2025-01-01.json", "precious");
  // The injected compressor returns valid gzip of other bytes. The plain copy survives, so
  // compaction must decompress and compare before it removes anything.
  compact_day_copies(folder, [](std::string_view) { return gzip_compress("something else"); });
  EXPECT_EQ(read_text(folder / "x-2025-01-01.json"), "precious");
  EXPECT_FALSE(fs::exists(folder / "x-2025-01-01.json.gz"));
  EXPECT_FALSE(fs::exists(folder / "x-2025-01-01.json.tmp"));
  // A folder that does not exist is not an error; the call returns without throwing.
  compact_day_copies(home / "missing");  // no folder: nothing to do
}

}  // namespace
}  // namespace vantorel::backup
