/*
 * Runs export_backup and offsite_backup against a temporary data home and outbox. The resulting
 * zip files are read back with libzip, and in one test also with the system unzip. read_archive
 * returns members in archive order with their name, bytes, compression method and stored time, for
 * comparison with what was written. day() builds fixed local times so that archive names, the
 * once-per-day rule and the fourteen-archive retention can be checked without depending on the
 * clock.
 */
#include "backup/archives.hpp"

#include "core/time.hpp"
#include "platform/process.hpp"
#include "testkit/testkit.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::backup {
namespace {

using testkit::read_text;
using testkit::write_text;

// 2025-03-14 18:30:05 local time, moved on by whole days.
std::time_t day(int n, int minute = 30, int second = 5) {
  // tm_year counts from 1900 and tm_mon from zero. tm_mday may go past the month's end or below
  // one, and mktime normalises it into a neighbouring month, which is how a negative n reaches
  // earlier days.
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 14 + n;
  tm.tm_hour = 18;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies rather than assuming it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

struct Member {
  std::string name;
  std::string bytes;
  int method = -1;
  std::time_t mtime = 0;
};

// The archive read back with libzip, in member order.
std::vector<Member> read_archive(const fs::path& file) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a malformed archive
  // fails here.
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "libzip error " << err;
  std::vector<Member> members;
  // A failed open is already recorded as a failure, and the empty list lets the caller's checks
  // fail as well.
  if (!z) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    // Strict: a name is read as UTF-8 only when the archive marks it so (as unzip tools do).
    zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT, &st);
    // The buffer is sized from the uncompressed size in the stat, so zip_fread fills it exactly.
    Member m{st.name, std::string(st.size, '\0'), st.comp_method, st.mtime};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, m.bytes.data(), st.size);
    zip_fclose(f);
    members.push_back(std::move(m));
  }
  zip_close(z);
  return members;
}

std::vector<std::string> names(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.name);
  return out;
}

// The system's unzip lists the same members, in the same order, and finds them intact.
std::string unzip(const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = {"unzip"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  return platform::run_process(spec).output;
}

class Archives : public ::testing::Test {
 protected:
  testkit::TempDir home, outbox_parent;
  // The outbox path holds non-ASCII characters and a space, and it does not exist beforehand, so
  // export has to create it.
  fs::path outbox = outbox_parent / "Documents" / "Vantorel バックアップ";
  void put(const std::string& relative, const std::string& text) {
    write_text(home / relative, text);
  }
};

TEST_F(Archives, Export_MembersInOrderWithTimesAndDeflate_OnlyWorldsAndImages) {
  put("data.json", R"({"name": "main"})");
  put("worlds/w2.json", "two");
  put("worlds/w10.json", "ten");
  put("worlds/w1.json.bak", "short-term copy");
  put("worlds/w1.tmp", "temporary");
  put("images/写真.png", std::string(5000, 'p'));
  put("添付/g.png", "attachment");
  put("消した世界/w3__20250101000000.json", "trash");
  put("バックアップ/data-2025-03-14.json.gz", "copy");
  put("書き出し/a.md", "export");
  // A time 30 hours back, set on one world, lets the stored modification time be told apart from
  // the export time.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(home / "worlds" / "w2.json", stamp);

  const auto made = export_backup(home.path(), outbox, day(0));
  EXPECT_EQ(made.path, outbox / "Vantorel-20250314-1830.zip");
  EXPECT_EQ(made.worlds, 3);
  const auto members = read_archive(made.path);
  EXPECT_EQ(names(members), (std::vector<std::string>{"data.json", "worlds/w10.json",
                                                      "worlds/w2.json", "images/写真.png"}));
  for (const auto& m : members) EXPECT_EQ(m.method, ZIP_CM_DEFLATE) << m.name;
  EXPECT_EQ(members[3].bytes, std::string(5000, 'p'));
  const auto want = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(stamp)));
  // Zip keeps DOS times in two-second steps, hence the tolerance of 2.
  EXPECT_NEAR(static_cast<double>(members[2].mtime), static_cast<double>(want), 2.0);  // DOS time

  const auto listing = unzip({"-l", made.path.string()});
  EXPECT_LT(listing.find("data.json"), listing.find("worlds/w10.json")) << listing;
  EXPECT_LT(listing.find("worlds/w2.json"), listing.find("images/写真.png")) << listing;
  EXPECT_NE(unzip({"-t", made.path.string()}).find("No errors detected"), std::string::npos);
}

TEST_F(Archives, Export_WithoutMainWorldOrImages_CountsTheOtherWorlds) {
  put("worlds/w1.json", "one");
  const auto made = export_backup(home.path(), outbox, day(0));
  EXPECT_EQ(made.worlds, 1);
  EXPECT_EQ(names(read_archive(made.path)), std::vector<std::string>{"worlds/w1.json"});
}

TEST_F(Archives, Export_EmptyDataHome_GivesAnEmptyButValidArchive) {
  const auto made = export_backup(home.path(), outbox, day(0));
  EXPECT_EQ(made.worlds, 0);
  EXPECT_TRUE(read_archive(made.path).empty());
}

TEST_F(Archives, TwoExportsInOneMinute_LeaveOneArchive_TheLaterOne) {
  put("data.json", "first");
  // Both exports fall in the same minute and so share one name, and the second replaces the first.
  export_backup(home.path(), outbox, day(0, 30, 5));
  put("data.json", "second");
  const auto made = export_backup(home.path(), outbox, day(0, 30, 50));
  EXPECT_EQ(std::distance(fs::directory_iterator(outbox), fs::directory_iterator()), 1);
  EXPECT_EQ(read_archive(made.path).at(0).bytes, "second");
}

TEST_F(Archives, Automatic_OncePerDay_NoneInDemoMode) {
  put("data.json", "first");
  // In demo mode nothing is written, and the outbox is not even created.
  EXPECT_EQ(offsite_backup(home.path(), outbox, true, day(0)), std::nullopt);
  EXPECT_FALSE(fs::exists(outbox));

  const auto made = offsite_backup(home.path(), outbox, false, day(0));
  EXPECT_EQ(made, outbox / "Vantorel-自動-2025-03-14.zip");
  put("data.json", "second");
  // A second run on the same day returns nullopt and leaves that day's first archive unchanged.
  EXPECT_EQ(offsite_backup(home.path(), outbox, false, day(0, 59)), std::nullopt);
  EXPECT_EQ(read_archive(*made).at(0).bytes, "first");
  // No temporary file is left beside the finished archive.
  EXPECT_FALSE(fs::exists(outbox / "Vantorel-自動-2025-03-14.tmp"));
}

TEST_F(Archives, Automatic_FourteenKept_TheNewOneAndThirteenNewest) {
  put("data.json", "main");
  // Fourteen earlier days, a leftover temporary and an archive on request, which stay.
  for (int n = -14; n < 0; ++n) {
    const auto date = core::format_local(day(n), "%Y-%m-%d");
    write_text(outbox / ("Vantorel-自動-" + date + ".zip"), "old");
  }
  // Neither the leftover .tmp nor the on-request archive is an automatic .zip, so neither counts
  // toward the fourteen, and both must survive pruning.
  write_text(outbox / "Vantorel-自動-2025-02-01.tmp", "broken");
  write_text(outbox / "Vantorel-20250101-1200.zip", "on request");
  offsite_backup(home.path(), outbox, false, day(0));
  std::vector<std::string> automatic;
  for (const auto& e : fs::directory_iterator(outbox)) {
    const auto name = e.path().filename().string();
    if (name.ends_with(".zip") && name.starts_with("Vantorel-自動-")) automatic.push_back(name);
  }
  std::sort(automatic.begin(), automatic.end());
  // The run leaves fifteen automatic archives, counting the fourteen earlier days plus today. The
  // oldest goes, so the front is the day thirteen days back.
  ASSERT_EQ(automatic.size(), 14u);
  EXPECT_EQ(automatic.front(), "Vantorel-自動-2025-03-01.zip");
  EXPECT_EQ(automatic.back(), "Vantorel-自動-2025-03-14.zip");
  EXPECT_TRUE(fs::exists(outbox / "Vantorel-自動-2025-02-01.tmp"));
  EXPECT_TRUE(fs::exists(outbox / "Vantorel-20250101-1200.zip"));
}

}  // namespace
}  // namespace vantorel::backup
