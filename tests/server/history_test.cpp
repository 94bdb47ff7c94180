// The kept states of a world through the real server: a data home holding day copies of
// several days, start-up snapshots of several starts, the short-term copy and an archive (made
// by the backup code itself, with its clock set to those days), then listing, opening and
// bringing a state back as a new world; references that try to leave are refused, and packed
// data that unpacks to too much is refused without being held.

#include "backup/archives.hpp"
#include "backup/day_copies.hpp"
#include "backup/gzip.hpp"
#include "backup/snapshots.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;
using vantorel::core::parse_json;
using vantorel::core::write_compact_json;

constexpr std::time_t DAY = 24 * 3600;

// A world named `name` with `topics` topics below the root.
std::string world_text(const std::string& name, int topics) {
  json::object nodes{{"root", json::object{{"id", "root"}, {"title", "はじまり"}}}};
  for (int i = 0; i < topics; ++i) {
    const auto id = "t" + std::to_string(i);
    nodes[id] = json::object{{"id", id}, {"parent", "root"}, {"title", "話題" + std::to_string(i)}};
  }
  return vantorel::core::write_world_json(json::object{{"name", name}, {"nodes", nodes}});
}

void set_time(const fs::path& file, std::time_t t) {
  using namespace std::chrono;
  fs::last_write_time(file, std::chrono::file_clock::from_sys(system_clock::from_time_t(t)));
}

class History : public ::testing::Test {
 protected:
  // The world as it was on each day: day 1 with 3 topics, day 2 with 6, today with 2 (half
  // of it deleted). Day copies keep the world as the day's first save found it.
  void SetUp() override {
    const auto data = home / "data.json";
    const auto backups = vantorel::layout::backups(home.path());
    const auto keep = [&](const std::string& text, std::time_t when) {
      testkit::write_text(data, text);
      set_time(data, when);
      vantorel::backup::daily_backup(data, "data", backups, when);
      set_time(backups / ("data-" + vantorel::core::format_local(when, "%Y-%m-%d") + ".json.gz"),
               when);
      vantorel::backup::startup_backup(home.path(), when + 60);
    };
    keep(world_text("旅の計画", 3), day1);
    keep(world_text("旅の計画", 6), day2);
    set_time(data, day2 + 30);
    vantorel::backup::export_backup(home.path(), outbox.path(), day2 + 120);
    testkit::write_text(fs::path(data.string() + ".bak"), world_text("旅の計画", 6));
    testkit::write_text(data, world_text("旅の計画", 2));
    // Another world's day copy, and a day copy that is damaged.
    testkit::write_text(backups / "w1-2026-01-01.json", world_text("別の世界", 9));
    testkit::write_text(backups / "data-2020-01-01.json.gz", "not gzip at all");
    set_time(backups / "data-2020-01-01.json.gz", old);
    // No automatic archive (it would come at a moment of its own); the start's snapshot is
    // taken before serving.
    server.emplace(home.path(),
                   std::map<std::string, std::string>{{"KESTREN_OUTBOX", outbox.path().string()},
                                                      {"KESTREN_DEMO", "1"}});
  }
  void TearDown() override { server.reset(); }

  json::array states() { return server->get("/api/history").json().at("states").as_array(); }
  Reply post(const std::string& target, const json::value& body,
             const std::string& world = "main") {
    return server->post(target, write_compact_json(body), {{"X-World", world}});
  }
  Reply open(const std::string& ref) {
    return post("/api/history/open", json::object{{"ref", ref}});
  }
  // The reference of the first state of this kind.
  std::string ref_of(const std::string& kind) {
    for (const auto& s : states())
      if (s.at("kind") == kind.c_str() && s.at("readable").as_bool())
        return std::string(s.at("ref").as_string());
    return "";
  }

  testkit::TempDir home, outbox;
  // Even: a ZIP keeps times to two seconds.
  std::time_t today = std::time(nullptr) / 2 * 2;
  std::time_t day1 = today - 3 * DAY, day2 = today - 2 * DAY, old = today - 400 * DAY;
  std::optional<testkit::Server> server;
};

TEST_F(History, List_EveryKeptStateNewestFirst_DamagedOneListedAsUnreadable_OtherWorldsLeftOut) {
  using Row =
      std::tuple<std::string, std::int64_t, std::int64_t>;  // kind, topics (-1: unreadable), time
  std::vector<Row> rows;
  for (const auto& s : states()) {
    const auto& o = s.as_object();
    const bool readable = o.at("readable").as_bool();
    rows.emplace_back(o.at("kind").as_string(), readable ? o.at("topics").as_int64() : -1,
                      o.at("time").as_int64());
    if (readable)
      EXPECT_EQ(o.at("name"), "旅の計画");
    else
      EXPECT_EQ(o.at("problem"), "壊れていて読み取れません");
    EXPECT_GT(o.at("size").as_int64(), 0);
  }
  const auto ms = [](std::time_t t) { return std::int64_t(t) * 1000; };
  ASSERT_GE(rows.size(), 2u);
  // Just now: the short-term copy and the snapshot of the server's own start.
  std::vector<Row> now(rows.begin(), rows.begin() + 2);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(std::get<0>(now[0]) + std::to_string(std::get<1>(now[0])), "直前6");
  EXPECT_EQ(std::get<0>(now[1]) + std::to_string(std::get<1>(now[1])), "起動時2");
  for (const auto& r : now) EXPECT_GE(std::get<2>(r), ms(today));
  rows.erase(rows.begin(), rows.begin() + 2);
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"起動時", 6, ms(day2 + 60)},
                      {"保管庫", 6, ms(day2 + 30)},  // the time of the world file it holds
                      {"日ごと", 6, ms(day2)},
                      {"起動時", 3, ms(day1 + 60)},
                      {"日ごと", 3, ms(day1)},
                      {"日ごと", -1, ms(old)},
                  }));
}

TEST_F(History, OpenAndRestoreAsNewWorld_TheStateAsItWas_TheCurrentWorldUntouched) {
  const auto before = testkit::read_text(home / "data.json");
  const auto opened = open(ref_of("保管庫")).json();
  EXPECT_EQ(opened.at("world"), parse_json(world_text("旅の計画", 6)));

  std::string ref;
  for (const auto& s : states())
    if (s.at("kind") == "日ごと" && s.at("readable").as_bool() && s.at("topics") == 3)
      ref = s.at("ref").as_string();
  const auto made = post("/api/history/restore", json::object{{"ref", ref}}).json();
  const std::string date =
      vantorel::core::format_local(day1, "%Y") + "年" +
      std::to_string(std::stoi(vantorel::core::format_local(day1, "%m"))) + "月" +
      std::to_string(std::stoi(vantorel::core::format_local(day1, "%d"))) + "日";
  EXPECT_EQ(made.at("name"), ("旅の計画（" + date + " の状態）").c_str());
  const auto id = std::string(made.at("id").as_string());
  const auto restored = server->get("/api/data", {{"X-World", id}}).json();
  EXPECT_EQ(restored.at("nodes"), parse_json(world_text("", 3)).at("nodes"));
  EXPECT_EQ(restored.at("name"), made.at("name"));
  bool listed = false;
  const auto worlds = server->get("/api/worlds").json();
  for (const auto& w : worlds.as_array()) listed |= w.at("id") == id.c_str();
  EXPECT_TRUE(listed);
  EXPECT_EQ(testkit::read_text(home / "data.json"), before);
  // The new world has its own (empty) history; the main world's is as it was.
  EXPECT_TRUE(
      server->get("/api/history", {{"X-World", id}}).json().at("states").as_array().empty());
  EXPECT_EQ(states().size(), 8u);
}

TEST_F(History, AStateWhoseFileChangedSinceTheLastListing_IsReadAfresh) {
  const auto file = vantorel::layout::backups(home.path()) /
                    ("data-" + vantorel::core::format_local(day1, "%Y-%m-%d") + ".json.gz");
  const auto name = [&] {
    for (const auto& s : states())
      if (s.at("ref") == ("day:" + file.filename().string()).c_str())
        return std::string(s.at("name").as_string());
    return std::string();
  };
  EXPECT_EQ(name(), "旅の計画");
  // Bytes of the same length, written later: only the file's time tells.
  const auto before = testkit::read_text(file).size();
  testkit::write_text(file, vantorel::backup::gzip_compress(world_text("旅の記録", 3)));
  ASSERT_EQ(testkit::read_text(file).size(), before);
  set_time(file, day1 + 1);
  EXPECT_EQ(name(), "旅の記録");
}

TEST_F(History, ReferencesThatTryToLeave_NotFound) {
  const auto backups = vantorel::layout::backups(home.path());
  testkit::TempDir outside;
  testkit::write_text(outside / "data.json", world_text("よそ", 1));
  testkit::write_text(outside / "worlds" / "x.json", world_text("よそ", 1));
  fs::create_directory_symlink(outside.path(),
                               vantorel::layout::snapshots(home.path()) / "20990101-000000");
  fs::create_symlink(outside / "data.json", backups / "data-2099-01-01.json");
  const std::vector<std::string> refs = {
      "../data.json",
      "/etc/passwd",
      "day:../data.json",
      "day:w1-2026-01-01.json",
      "start:20990101-000000",
      "start:../../..",
      "archive:../data.json",
      "bak/../../x",
      "",
      "day:",
      "day:data-2020-01-01.json.gz/../../data.json",
  };
  for (const auto& ref : refs) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(open(ref).json(), parse_json(R"({"error": "見つかりません", "code": "not_found"})"));
    EXPECT_EQ(post("/api/history/restore", json::object{{"ref", ref}}).json(),
              parse_json(R"({"error": "見つかりません", "code": "not_found"})"));
  }
  for (const auto& s : states()) EXPECT_NE(s.at("ref"), "start:20990101-000000");
  // A day copy that is a link is listed as one that cannot be opened, and never followed.
  EXPECT_EQ(states().size(), 9u);
  EXPECT_EQ(open("day:data-2099-01-01.json").json(),
            parse_json(R"({"error": "リンクなので開けません", "code": "unreadable_copy"})"));
  EXPECT_EQ(post("/api/history/restore", json::object{{"ref", "day:data-2099-01-01.json"}}).json(),
            parse_json(R"({"error": "リンクなので開けません", "code": "unreadable_copy"})"));
  EXPECT_EQ(post("/api/history/open", json::array{}).json(),
            parse_json(R"({"error": "見つかりません", "code": "not_found"})"));
}

// Overwrites the uncompressed size that the ZIP's member `name` declares, in its local header
// and in the central directory.
void declare_size(const fs::path& zip, std::uint32_t size) {
  auto bytes = testkit::read_text(zip);
  const auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
    put(at + 22);
  for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    put(at + 24);
  testkit::write_text(zip, bytes);
}

TEST_F(History, PackedDataThatUnpacksToTooMuch_ListedAsTooLargeAndRefused) {
  // A day copy of a few hundred kilobytes that unpacks to 300 MB: gzip members one after another.
  const auto member = vantorel::backup::gzip_compress(std::string(1 << 20, ' '));
  std::string bomb;
  for (int i = 0; i < 300; ++i) bomb += member;
  testkit::write_text(vantorel::layout::backups(home.path()) / "data-2021-01-01.json.gz", bomb);
  // An archive whose world declares 3 GB.
  const auto zip = outbox / "Vantorel-20210101-0000.zip";
  vantorel::backup::write_archive(home.path(), zip);
  declare_size(zip, 3000000000u);
  for (const char* ref : {"day:data-2021-01-01.json.gz", "archive:Vantorel-20210101-0000.zip"}) {
    SCOPED_TRACE(ref);
    bool listed = false;
    for (const auto& s : states()) {
      if (s.at("ref") != ref) continue;
      listed = true;
      EXPECT_FALSE(s.at("readable").as_bool());
      EXPECT_EQ(s.at("problem"), "大きすぎて開けません");
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(open(ref).json(),
              parse_json(R"({"error": "大きすぎて開けません", "code": "unreadable_copy"})"));
  }
}

}  // namespace
