// Starting the real server on damaged data homes: whatever lies in them, it starts, serves every
// world that can be read, names each world that cannot (in its answers and on standard error),
// and changes no damaged file; a whole save to a damaged world first moves what lay there to the
// backups.

#include "backup/archives.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;
using testkit::write_text;

const std::string WORLD = R"({"name":"よい世界","nodes":{"root":{"id":"root","title":"はじまり"},)"
                          R"("a":{"id":"a","parent":"root","title":"話題"}},"links":[]})";

std::vector<std::pair<std::string, std::string>> in_world(const std::string& id) {
  return {{"X-World", id}};
}

// What lies at a path, to tell that nothing changed it: its kind, its link target, its bytes.
std::string what_lies_at(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  if (fs::is_symlink(status)) return "link:" + fs::read_symlink(p).string();
  if (fs::is_directory(status)) return "folder";
  if (!fs::exists(status)) return "nothing";
  return "file:" + testkit::read_text(p);
}

// A world file damaged in one way, by the id it is found under.
struct Damage {
  std::string id;
  std::function<void(const fs::path& file, const fs::path& outside)> make;
  std::string why;  // what the person is told is wrong
};

std::vector<Damage> damages() {
  const auto text = [](std::string bytes) {
    return [bytes](const fs::path& file, const fs::path&) { write_text(file, bytes); };
  };
  return {
      {"truncated", text(WORLD.substr(0, WORLD.size() / 2)), "壊れています"},
      {"empty", text(""), "中身が空です"},
      {"latin1", text("{\"name\":\"caf\xe9\",\"nodes\":{}}"), "壊れています"},
      {"array", text(R"([{"name":"x"}])"), "世界のデータの形をしていません"},
      {"nodes_list", text(R"({"name":"x","nodes":{"root":{}},"nodes":[]})"),
       "世界のデータの形をしていません"},
      {"deep", text("{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}"),
       "壊れています"},
      {"huge_number", text(R"({"name":"x","nodes":{},"n":1e999})"), "壊れています"},
      {"folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); },
       "ファイルではなくフォルダーです"},
      {"outside",
       [](const fs::path& f, const fs::path& outside) {
         write_text(outside / "secret.json", WORLD);
         fs::create_symlink(outside / "secret.json", f);
       },
       "データの場所の外を指すリンクです"},
      {"loop", [](const fs::path& f, const fs::path&) { fs::create_symlink(f.filename(), f); },
       "リンクが輪になっています"},
      {"dangling", [](const fs::path& f, const fs::path&) { fs::create_symlink("gone.json", f); },
       "リンク先がありません"},
      {"locked",
       [](const fs::path& f, const fs::path&) {
         write_text(f, WORLD);
         fs::permissions(f, fs::perms::none);
       },
       "読み取りが許されていません"},
  };
}

TEST(DamagedHome, EveryWorldThatCannotBeReadIsNamedAndLeftAsItIs) {
  testkit::TempDir home, outside;
  const auto worlds = home / "worlds";
  fs::create_directories(worlds);
  write_text(home / "data.json", WORLD);
  write_text(worlds / "good.json", WORLD);
  // Damage that still reads as a world: served as it is.
  write_text(worlds / "twice.json", R"({"name":"一","name":"二","nodes":{"root":{"id":"root"}}})");
  write_text(worlds / "orphans.json",
             R"({"name":"孤児","nodes":{"root":{"id":"root"},)"
             R"("a":{"id":"a","parent":"gone"},"b":{"id":"b","parent":"c"},)"
             R"("c":{"id":"c","parent":"b"}}})");
  // Root ignores permissions: the unreadable file then reads like any other.
  const bool root = ::geteuid() == 0;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> why;
  for (const auto& d : damages()) {
    if (d.id == "locked" && root) continue;
    d.make(worlds / (d.id + ".json"), outside.path());
    before[d.id] = what_lies_at(worlds / (d.id + ".json"));
    why[d.id] = d.why;
  }

  testkit::Server server(home.path());
  const auto list = server.get("/api/worlds");
  ASSERT_EQ(list.status, 200) << list.raw;
  std::set<std::string> listed;
  const auto rows = list.json();
  for (const auto& row : rows.as_array()) {
    const auto& w = row.as_object();
    const std::string id(w.at("id").as_string());
    listed.insert(id);
    if (why.count(id)) {
      EXPECT_EQ(w.at("unreadable").as_string(), why[id]) << id;
      EXPECT_EQ(w.at("file").as_string(), "worlds/" + id + ".json");
      EXPECT_EQ(w.at("count").as_int64(), -1);
    } else {
      EXPECT_FALSE(w.contains("unreadable")) << id;
    }
  }
  for (const auto& [id, _] : why) EXPECT_TRUE(listed.count(id)) << id << " is not listed";
  EXPECT_TRUE(listed.count("good") && listed.count("main") && listed.count("twice") &&
              listed.count("orphans"));

  for (const auto& [id, reason] : why) {
    SCOPED_TRACE(id);
    for (const auto& reply :
         {server.get("/api/data", in_world(id)), server.get("/api/rev", in_world(id)),
          server.post("/api/data/patch", R"({"base":0,"nodes":{"n":{"id":"n"}}})", in_world(id)),
          server.post("/api/export", "{}", in_world(id))}) {
      ASSERT_TRUE(reply.answered);
      EXPECT_EQ(reply.status, 500);
      const auto body = reply.json().as_object();
      EXPECT_EQ(body.at("code").as_string(), "unreadable_world");
      EXPECT_EQ(body.at("world").as_string(), id);
      EXPECT_NE(std::string(body.at("error").as_string()).find("worlds/" + id + ".json"),
                std::string::npos);
      EXPECT_NE(std::string(body.at("error").as_string()).find(reason), std::string::npos);
    }
    EXPECT_EQ(what_lies_at(worlds / (id + ".json")), before[id]);
    EXPECT_NE(server.child().err().find("worlds/" + id + ".json"), std::string::npos)
        << server.child().err();
  }
  // The readable worlds are served, the odd ones too.
  for (const char* id : {"main", "good", "twice", "orphans"}) {
    const auto data = server.get("/api/data", in_world(id));
    EXPECT_EQ(data.status, 200) << id;
    EXPECT_TRUE(data.json().is_object()) << id;
  }
  EXPECT_EQ(server.get("/api/data", in_world("twice")).json().at("name").as_string(), "二");
  const auto found = server.get("/api/search?q=" + std::string("%E8%A9%B1%E9%A1%8C"));
  EXPECT_EQ(found.status, 200);
  // Across the other worlds: "good", not the link leading out.
  const auto hits = found.json().at("hits").as_array();
  ASSERT_EQ(hits.size(), 1u) << found.raw;
  EXPECT_EQ(hits[0].at("world").as_string(), "good");

  // A whole world saved over a damaged one: what lay there is kept in the backups first.
  const auto saved = server.post("/api/data", WORLD, in_world("truncated"));
  EXPECT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(what_lies_at(worlds / "truncated.json").substr(0, 5), "file:");
  const auto kept = home / "バックアップ" / "読めなかったファイル";
  std::vector<std::string> kept_files;
  for (const auto& e : fs::directory_iterator(kept)) kept_files.push_back(what_lies_at(e.path()));
  EXPECT_EQ(kept_files, std::vector<std::string>{before["truncated"]});
  EXPECT_EQ(server.get("/api/data", in_world("truncated")).status, 200);
}

// Patches a ZIP archive so that its member claims `size` bytes unpacked, in both headers.
void lie_about_member_size(const fs::path& zip, std::uint32_t size) {
  auto bytes = testkit::read_text(zip);
  const auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
    put(at + 22);
  for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    put(at + 24);
  write_text(zip, bytes);
}

TEST(DamagedHome, StartsOnAHomeDamagedAroundItsWorlds) {
  testkit::TempDir home, outbox, outside;
  const auto worlds = home / "worlds";
  const auto backups = home / "バックアップ";
  fs::create_directories(worlds);
  fs::create_directories(backups);
  write_text(home / "data.json", WORLD);
  write_text(worlds / "good.json", WORLD);
  // This device's record, the link-preview cache, past exams and the trash: damaged.
  write_text(home / "端末ごと" / "番号" / "good", "99999999999999999999999");
  write_text(home / "端末ごと" / "基準" / "good.json", "{\"nodes\":");
  fs::create_directories(home / "端末ごと" / "最後" / "good.json");
  write_text(home / "linkcache.json", "[1,2");
  fs::create_directories(home / ".stignore");
  write_text(home / "過去問" / "bad.json", "{");
  write_text(home / "消した世界" / "old__20261201000000.json", "\xff\xfe");
  // Day copies of the main world: cut short, a folder, a link leading out of the data home.
  const auto day = [](int ago) {
    return "data-" +
           vantorel::core::format_local(std::time(nullptr) - ago * 24 * 3600, "%Y-%m-%d") + ".json";
  };
  write_text(outside / "elsewhere.json", WORLD);
  write_text(backups / (day(1) + ".gz"), std::string("\x1f\x8b\x08\x00", 4));
  fs::create_directories(backups / (day(2) + ".gz"));
  fs::create_symlink(outside / "elsewhere.json", backups / day(3));
  // Archives: one cut short, one whose member lies about its size.
  vantorel::backup::export_backup(home.path(), outbox.path(), std::time(nullptr) - 3600);
  fs::path archive;
  for (const auto& e : fs::directory_iterator(outbox.path())) archive = e.path();
  ASSERT_FALSE(archive.empty());
  fs::copy_file(archive, outbox / "Vantorel-20261201-1000.zip");
  lie_about_member_size(archive, 7);
  const auto whole = testkit::read_text(outbox / "Vantorel-20261201-1000.zip");
  write_text(outbox / "Vantorel-20261201-1000.zip", whole.substr(0, whole.size() / 2));
  // The main world: only the temporary of a first write that never finished.
  fs::remove(home / "data.json");
  write_text(home / "data.tmp", WORLD);
  // Temporaries of every kind left behind.
  for (const auto& t :
       {worlds / "good.tmp", worlds / "good.json.bak.tmp", home / "linkcache.json.tmp",
        backups / (day(4) + ".tmp"), home / "images" / "a.png.tmp", home / ".stignore.tmp"})
    write_text(t, "half");

  std::map<fs::path, std::string> before;
  // Saving the readable world writes its own temporaries and this device's record.
  const std::set<fs::path> written{worlds / "good.json", worlds / "good.tmp",
                                   worlds / "good.json.bak.tmp"};
  for (auto it = fs::recursive_directory_iterator(home.path());
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == home / "端末ごと")
      it.disable_recursion_pending();
    else if (!written.count(it->path()))
      before[it->path()] = what_lies_at(it->path());
  }

  testkit::Server server(home.path(),
                         {{"KESTREN_OUTBOX", outbox.path().string()}, {"KESTREN_DEMO", "1"}});
  const auto list = server.get("/api/worlds");
  ASSERT_EQ(list.status, 200) << list.raw;
  const auto rows = list.json().as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("id").as_string(), "main");
  EXPECT_EQ(rows[0].at("unreadable").as_string(), "書きかけのファイル data.tmp だけが残っています");
  EXPECT_EQ(server.get("/api/data").json().at("code").as_string(), "unreadable_world");
  EXPECT_EQ(
      server.post("/api/data/patch", R"({"base":0,"nodes":{"n":{"id":"n"}}})", in_world("main"))
          .status,
      500);

  // The ways back: the leftover opens as a new world; the damaged states are listed as such.
  const auto states = server.get("/api/history").json().at("states").as_array();
  std::map<std::string, json::object> by_ref;
  for (const auto& s : states) by_ref[std::string(s.at("ref").as_string())] = s.as_object();
  ASSERT_TRUE(by_ref.count("leftover"));
  EXPECT_TRUE(by_ref["leftover"].at("readable").as_bool());
  for (const auto& ref : {"day:" + day(1) + ".gz", "day:" + day(2) + ".gz", "day:" + day(3),
                          std::string("archive:Vantorel-20261201-1000.zip")}) {
    ASSERT_TRUE(by_ref.count(ref)) << ref << " is not listed";
    EXPECT_FALSE(by_ref[ref].at("readable").as_bool()) << ref;
    const auto opened = server.post("/api/history/open",
                                    vantorel::core::write_compact_json(json::object{{"ref", ref}}));
    EXPECT_EQ(opened.status, 200) << ref;
    EXPECT_TRUE(opened.json().as_object().contains("error")) << ref;
  }
  const auto lying = "archive:" + archive.filename().string();
  ASSERT_TRUE(by_ref.count(lying));
  // Its member is read as far as it goes, within the bound: what it holds, or a refusal.
  const auto opened = server.post("/api/history/open",
                                  vantorel::core::write_compact_json(json::object{{"ref", lying}}));
  ASSERT_EQ(opened.status, 200);
  const auto answer = opened.json().as_object();
  if (!answer.contains("error")) {
    EXPECT_EQ(answer.at("world").at("name").as_string(), "よい世界");
  }
  const auto restored = server.post("/api/history/restore", R"({"ref":"leftover"})");
  ASSERT_TRUE(restored.json().as_object().contains("id")) << restored.raw;

  // Everything else is served, the readable world saves.
  for (const char* target : {"/api/worlds/trash", "/api/kakomon", "/api/search?q=a", "/api/study",
                             "/api/held", "/api/copies"})
    EXPECT_EQ(server.get(target, in_world("good")).status, 200) << target;
  const auto patched =
      server.post("/api/data/patch", R"({"base":0,"nodes":{"n":{"id":"n","parent":"root"}}})",
                  in_world("good"));
  EXPECT_EQ(patched.status, 200) << patched.raw;
  EXPECT_TRUE(patched.json().as_object().contains("rev")) << patched.raw;

  // Nothing damaged was changed or removed.
  for (const auto& [path, was] : before) EXPECT_EQ(what_lies_at(path), was) << path;
}

TEST(DamagedHome, LargestRevisionIsNotPassed) {
  testkit::TempDir home;
  write_text(home / "data.json",
             R"({"name":"x","rev":9223372036854775807,"nodes":{"root":{"id":"root"}}})");
  const auto before = testkit::read_text(home / "data.json");
  testkit::Server server(home.path());
  EXPECT_EQ(server.get("/api/data").status, 200);
  for (const auto& reply :
       {server.post("/api/data/patch", R"({"base":9007199254740991,"nodes":{"n":{"id":"n"}}})",
                    in_world("main")),
        server.post("/api/data", R"({"nodes":{"root":{}}})", in_world("main"))}) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(std::string(reply.json().at("error").as_string()).find("上限"), std::string::npos)
        << reply.raw;
  }
  EXPECT_EQ(testkit::read_text(home / "data.json"), before);
  EXPECT_EQ(server.get("/api/rev").json().at("rev").as_int64(), 9007199254740991);
}

TEST(DamagedHome, ALockThatIsNoFileStopsTheStartWithOneLine) {
  testkit::TempDir outside;
  write_text(outside / "target", "not yours");
  for (const auto& make : std::vector<std::function<void(const fs::path&)>>{
           [](const fs::path& lock) { fs::create_directory(lock); },
           [&](const fs::path& lock) { fs::create_symlink(outside / "target", lock); }}) {
    testkit::TempDir home, logs;
    make(home / "vantorel.lock");
    testkit::Child child({(testkit::bin_dir() / "vantorel-server").string()},
                         {{"KESTREN_DATA", home.path().string()},
                          {"KESTREN_PORT", std::to_string(testkit::free_port())},
                          {"HOME", home.path().string()}},
                         logs.path());
    EXPECT_EQ(child.wait(), 1);
    EXPECT_NE(child.err().find("vantorel.lock"), std::string::npos) << child.err();
  }
  EXPECT_EQ(testkit::read_text(outside / "target"), "not yours");
}

}  // namespace
