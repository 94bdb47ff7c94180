// The stand-alone server's backups at start, end to end: the start-up snapshot taken before
// serving, and the maintenance thread's compaction, sharing and automatic archive.

#include "backup/gzip.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "testkit/small_disk.hpp"
#include "testkit/testkit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testkit::write_text;

const fs::path SNAPSHOTS = fs::path("バックアップ") / "起動ごと";

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> list;
  if (!fs::exists(folder)) return list;
  for (const auto& e : fs::directory_iterator(folder)) list.push_back(e.path());
  std::sort(list.begin(), list.end());
  return list;
}

// Waits until the condition holds, for a few seconds at most.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

class StartupBackups : public ::testing::Test {
 protected:
  // A day copy left uncompressed: the first maintenance step compresses it, so its ".gz" twin
  // shows that the thread has run.
  void plant_day_copy(const std::string& date) {
    write_text(home / "バックアップ" / ("data-" + date + ".json"), "copy");
  }
  bool compacted(const std::string& date) {
    return fs::exists(home / "バックアップ" / ("data-" + date + ".json.gz"));
  }
  // The automatic archive follows compaction and sharing on the same thread; give it a moment.
  void let_maintenance_finish(const std::string& date) {
    ASSERT_TRUE(eventually([&] { return compacted(date); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  testkit::TempDir home, outbox;
  std::string today = vantorel::core::format_local(std::time(nullptr), "%Y-%m-%d");
  fs::path automatic = outbox / ("Vantorel-自動-" + today + ".zip");
};

TEST_F(StartupBackups, EachStartSnapshotsBeforeServing_OneAutomaticArchivePerDay) {
  write_text(home / "data.json", "{}");
  write_text(home / "worlds" / "w1.json", R"({"name": "one"})");
  const std::map<std::string, std::string> env = {{"KESTREN_OUTBOX", outbox.path().string()}};
  {
    testkit::Server first(home.path(), env);
    EXPECT_EQ(entries(home / SNAPSHOTS).size(), 1u);  // taken before the start line
    ASSERT_TRUE(eventually([&] { return fs::exists(automatic); }));
  }
  const auto archive_time = fs::last_write_time(automatic);
  plant_day_copy("2025-01-01");
  {
    testkit::Server second(home.path(), env);
    const auto snapshots = entries(home / SNAPSHOTS);
    ASSERT_EQ(snapshots.size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat((snapshots[1] / "worlds" / "w1.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);  // unchanged since the first start: shared
    let_maintenance_finish("2025-01-01");
  }
  EXPECT_EQ(entries(outbox.path()).size(), 1u);
  EXPECT_EQ(fs::last_write_time(automatic), archive_time);
}

TEST_F(StartupBackups, DemoMode_NoAutomaticArchive_ExportStillWorks) {
  write_text(home / "data.json", "{}");
  plant_day_copy("2025-01-01");
  testkit::TempDir tools;
  write_text(tools / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(tools / "xdg-open", fs::perms(0755));
  testkit::Server server(home.path(), {{"KESTREN_OUTBOX", outbox.path().string()},
                                       {"KESTREN_DEMO", "1"},
                                       {"PATH", tools.path().string() + ":/usr/bin:/bin"}});
  let_maintenance_finish("2025-01-01");
  EXPECT_TRUE(entries(outbox.path()).empty());
  const auto answer = server.post("/api/backup/export", "").json();
  EXPECT_EQ(answer.at("worlds"), 1);
  EXPECT_EQ(entries(outbox.path()).size(), 1u);
}

TEST_F(StartupBackups, SnapshotThatFails_IsReportedAndTheServerStillServes) {
  write_text(home / "data.json", "{}");
  write_text(home / "バックアップ", "a file where the backup folder should be");
  testkit::Server server(home.path(), {{"KESTREN_OUTBOX", outbox.path().string()}});
  EXPECT_EQ(server.get("/api/data").status, 200);
  EXPECT_NE(server.child().err().find("start-up snapshot failed"), std::string::npos)
      << server.child().err();
}

// Every file below the backups reads as what its name says (a world, or a compressed one); a
// temporary or a part of a file fails.
void expect_every_backup_readable(const fs::path& backups) {
  for (const auto& e : fs::recursive_directory_iterator(backups)) {
    if (!e.is_regular_file()) continue;
    const auto name = e.path().string();
    SCOPED_TRACE(name);
    const auto bytes = testkit::read_text(e.path());
    if (name.ends_with(".json.gz"))
      EXPECT_NO_THROW(vantorel::core::parse_json(vantorel::backup::gzip_decompress(bytes)));
    else if (name.ends_with(".json"))
      EXPECT_NO_THROW(vantorel::core::parse_json(bytes));
    else
      ADD_FAILURE() << "not a backup";
  }
}

TEST_F(StartupBackups,
       FullDisk_SnapshotWholeOrAbsent_StartGoesOn_NextStartOnAFreedDiskTakesItWhole) {
  testkit::TempDir dir;
  testkit::SmallDisk disk(dir.path(), "2m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  const auto world = [](char c) {
    return R"({"name": "大きい世界", "nodes": {"root": {"id": "root", "title": ")" +
           std::string(600 * 1000, c) + R"("}}})";
  };
  const std::map<std::string, std::string> env = {{"KESTREN_OUTBOX", outbox.path().string()}};
  const auto home = disk / "home";
  write_text(home / "data.json", world('a'));
  { testkit::Server first(home, env); }
  // A changed world cannot be linked to the first snapshot: the next one copies it, into less
  // room than it needs.
  write_text(home / "data.json", world('b'));
  write_text(disk / "room", std::string(300 * 1000, 'r'));
  ASSERT_GT(disk.fill(), 0u);
  fs::remove(disk / "room");
  {
    testkit::Server second(home, env);
    EXPECT_EQ(second.get("/api/data").status, 200);
    EXPECT_NE(second.child().err().find("start-up snapshot failed"), std::string::npos)
        << second.child().err();
    EXPECT_EQ(entries(home / SNAPSHOTS).size(), 1u) << "a snapshot without a whole file stayed";
    expect_every_backup_readable(home / "バックアップ");
    EXPECT_EQ(testkit::read_text(home / "data.json"), world('b'));
  }
  disk.free_space();
  testkit::Server third(home, env);
  const auto snapshots = entries(home / SNAPSHOTS);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(testkit::read_text(snapshots.back() / "data.json"), world('b'));
  expect_every_backup_readable(home / "バックアップ");
}

}  // namespace
