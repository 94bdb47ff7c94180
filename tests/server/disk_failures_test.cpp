// What a full or read-only disk does to the routes that write, end to end through the real
// server on a small disk of its own: an answer that names the disk's trouble in Japanese, and
// nothing changed on disk or in what the server holds; once the disk is usable again the same
// request succeeds.

#include "core/json.hpp"
#include "testkit/small_disk.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;

// Every file below `folder` with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[e.path().lexically_relative(folder).string()] = testkit::read_text(e.path());
  return files;
}

// A picture of one pixel.
const std::string PICTURE =
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

std::string text_of(const json::value& v) {
  return vantorel::core::write_compact_json(v);
}

class DiskFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    server.emplace(disk / "home",
                   std::map<std::string, std::string>{{"KESTREN_OUTBOX", outbox.path().string()}});
    world = R"({"name": "世界", "nodes": {"root": {"id": "root", "title": "はじめ"},
               "a": {"id": "a", "parent": "root", "title": "あ", "posts": [{"text": "本文", "at": 1}]}}})";
    ASSERT_EQ(post("/api/data", world).status, 200);
    const auto made = post("/api/worlds/new", R"({"name": "消す世界"})").json();
    ASSERT_EQ(post("/api/worlds/delete", text_of(json::object{{"id", made.at("id")}})).status, 200);
    trashed = server->get("/api/worlds/trash").json().at(0).at("file").as_string();
  }
  void TearDown() override { server.reset(); }
  Reply post(const std::string& target, const std::string& body) {
    return server->post(target, body, {{"X-World", "main"}});
  }

  testkit::TempDir dir, outbox;
  testkit::SmallDisk disk{dir.path()};
  std::optional<testkit::Server> server;
  std::string world;
  std::string trashed;
};

TEST_F(DiskFailures, FullOrReadOnly_WritesAnswer500NamingTheCause_NothingChanges_ThenSucceed) {
  struct Write {
    const char* what;
    const char* target;
    std::function<std::string()> body;
    bool needs_room = true;  // a restore only renames: it works on a full disk
  };
  const Write writes[] = {
      {"whole save", "/api/data",
       [&] {
         return R"({"name": "世界", "nodes": {"root": {"id": "root", "title": "書き換え"}}})";
       }},
      {"patch", "/api/data/patch",
       [&] {
         const auto rev = server->get("/api/rev").json().at("rev");
         return text_of(
             json::object{{"base", rev}, {"meta", {{"name", std::string(300 * 1000, 'x')}}}});
       }},
      {"new world", "/api/worlds/new", [] { return R"({"name": "新しい世界"})"; }},
      {"picture", "/api/image",
       [&] {
         return text_of(json::object{{"data", PICTURE}});
       }},
      {"export", "/api/export", [] { return "{}"; }},
      {"restore from the trash", "/api/worlds/restore",
       [&] {
         return text_of(json::object{{"file", trashed}});
       },
       false},
  };
  struct Trouble {
    const char* what;
    bool full;
    std::function<void()> begin, end;
    const char* message;
  };
  const Trouble troubles[] = {
      {"full", true, [&] { disk.fill(); }, [&] { disk.free_space(); },
       "保存できませんでした: ディスクの空きがありません"},
      {"read-only", false, [&] { disk.set_read_only(true); }, [&] { disk.set_read_only(false); },
       "保存できませんでした: ディスクが読み取り専用になっています"},
  };
  for (const auto& trouble : troubles) {
    SCOPED_TRACE(trouble.what);
    for (const auto& w : writes) {
      if (!w.needs_room && trouble.full) continue;
      SCOPED_TRACE(w.what);
      const auto files = files_below(disk / "home");
      const auto held = server->get("/api/data").body;
      const auto body = w.body();
      trouble.begin();
      const Reply r = post(w.target, body);
      trouble.end();
      ASSERT_TRUE(r.answered) << "the connection ended without an answer";
      EXPECT_EQ(r.status, 500);
      EXPECT_EQ(r.json(), json::value(json::object{{"error", trouble.message}, {"code", "disk"}}));
      EXPECT_EQ(files_below(disk / "home"), files) << "something below the data home changed";
      EXPECT_EQ(server->get("/api/data").body, held);
    }
  }
  // With a usable disk the same requests succeed (the restore last: it empties the trash).
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    const Reply r = post(w.target, w.body());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json().as_object().if_contains("error"), nullptr) << r.body;
  }
}

}  // namespace
