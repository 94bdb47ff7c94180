// Pictures, link previews, video titles and the Markdown export through the real server: the
// routes, their arguments, and the files they leave in the data home.

#include "core/json.hpp"
#include "testkit/fake_http.hpp"
#include "testkit/fake_tools.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::FakeReply;
using testkit::Reply;
using vantorel::core::parse_json;
using vantorel::core::write_compact_json;

const json::value NOT_FOUND = parse_json(R"({"error": "not found", "code": "not_found"})");

std::string data_url_body(const std::string& data_url) {
  return write_compact_json(json::object{{"data", data_url}});
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST(PictureRoutes, StoredPictureServedWithItsType_OtherTargetsNotFound) {
  testkit::TempDir home;
  testkit::Server server(home.path());
  // The payload holds a line break, which the decoder skips, so the stored file holds the decoded
  // bytes without it.
  const Reply saved =
      server.post("/api/image", data_url_body("data:image/jpeg;base64,/9j/4AAQ\nSkZJRg=="));
  ASSERT_EQ(saved.status, 200);
  const std::string path(saved.json().at("path").as_string());
  // The answer names the file relative to the data home, and a JPEG data URL is stored under the
  // .jpg extension.
  ASSERT_TRUE(path.starts_with("images/") && path.ends_with(".jpg")) << path;
  EXPECT_EQ(testkit::read_text(home / path), std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));

  const Reply got = server.get("/" + path);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
  EXPECT_EQ(got.header("Content-Type"), "image/jpeg");
  // Pictures are sent with no-store, so a browser asks again instead of showing a copy that may be
  // out of date.
  EXPECT_EQ(got.header("Cache-Control"), "no-store");

  // The extension is upper case here, yet the Content-Type comes out in lower case.
  testkit::write_text(home / "images" / "写真.PNG", "png");
  // The target is the percent-encoded UTF-8 form of the name just written, decoded before the file
  // is looked up.
  const Reply japanese = server.get("/images/%E5%86%99%E7%9C%9F.PNG");
  EXPECT_EQ(japanese.status, 200);
  EXPECT_EQ(japanese.body, "png");
  EXPECT_EQ(japanese.header("Content-Type"), "image/png");
  // Only the last component of the target names the file, so a sub folder in the path still
  // reaches images/写真.PNG.
  EXPECT_EQ(server.get("/images/sub/%E5%86%99%E7%9C%9F.PNG").body, "png");

  // A query string stays part of the name, and an empty or dot name finds nothing. An encoded
  // slash climbing out of the folder also finds nothing, and /images without a slash is no picture
  // route at all.
  for (const std::string& target :
       {"/" + path + "?v=1", std::string("/images/"), std::string("/images/.."),
        std::string("/images/..%2Fdata.json"), std::string("/images")}) {
    SCOPED_TRACE(target);
    const Reply r = server.get(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), NOT_FOUND);
  }
}

TEST(PictureRoutes, RefusedDataUrls_ErrorResultAndNothingStored) {
  testkit::TempDir home;
  testkit::Server server(home.path());
  // A missing, null or numeric "data", an SVG type and an empty payload all get the same error,
  // which comes with status 200 rather than an HTTP error.
  for (const std::string& body :
       {std::string("{}"), std::string(R"({"data": null})"), std::string(R"({"data": 5})"),
        data_url_body("data:image/svg+xml;base64,PHN2Zz4="),
        data_url_body("data:image/png;base64,")}) {
    SCOPED_TRACE(body);
    const Reply r = server.post("/api/image", body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(),
              parse_json(R"({"error": "画像として読み取れませんでした", "code": "not_an_image"})"));
  }
  // Refused requests leave no trace: not even the images folder is created.
  EXPECT_FALSE(fs::exists(home / "images"));
  // A body that is no JSON object ends the request without an answer; the server serves on.
  EXPECT_FALSE(server.post("/api/image", "[1]").answered);
  // This request after the unanswered one shows that the server is still up.
  EXPECT_EQ(server.get("/images/x").status, 404);
}

TEST(PictureRoutes, Attachments_FromKestrenGimgOrTheDataHome) {
  testkit::TempDir home, elsewhere;
  // The same name sits in the data home's 添付 folder and in a second folder, so the body shows
  // which one was read.
  testkit::write_text(home / "添付" / "a.gif", "from the data home");
  testkit::write_text(elsewhere / "a.gif", "from KESTREN_GIMG");
  {
    testkit::Server server(home.path());
    const Reply r = server.get("/gimg/a.gif");
    EXPECT_EQ(r.body, "from the data home");
    EXPECT_EQ(r.header("Content-Type"), "image/gif");
  }
  // With KESTREN_GIMG set, attachments come from that folder instead of the data home.
  testkit::Server server(home.path(), {{"KESTREN_GIMG", elsewhere.path().string()}});
  EXPECT_EQ(server.get("/gimg/a.gif").body, "from KESTREN_GIMG");
  EXPECT_EQ(server.get("/gimg/").status, 404);
  // Reading an attachment writes nothing into the folder it came from.
  EXPECT_FALSE(fs::exists(elsewhere / "images"));
}

// ---------------------------------------------------------------------------------------------
// Link previews and video titles

TEST(LinkRoutes, PreviewFetchedOnceAndKeptInTheDataHome) {
  testkit::TempDir home;
  testkit::FakeHttp web;
  // There is only one scripted reply, and a second fetch would show in web.count().
  web.script({FakeReply{200, "<title>Page &amp; more</title>", {{"Content-Type", "text/html"}}}});
  testkit::Server server(home.path());
  const std::string address = web.base_url() + "/p";
  // The site is the host and port of the address, without scheme and path, and the title has its
  // character reference decoded.
  const json::value preview = json::object{{"url", address},
                                           {"title", "Page & more"},
                                           {"desc", ""},
                                           {"site", "127.0.0.1:" + std::to_string(web.port())}};
  const std::string body = write_compact_json(json::object{{"url", address}});
  EXPECT_EQ(server.post("/api/link", body).json(), preview);
  EXPECT_EQ(server.post("/api/link", body).json(), preview);
  // The second ask is served from the cache, so the page is fetched exactly once.
  EXPECT_EQ(web.count(), 1u);
  // The cache file maps each address to the same preview object the route answered with.
  EXPECT_EQ(parse_json(testkit::read_text(home / "linkcache.json")),
            json::value(json::object{{address, preview}}));
  // Only http and https addresses are fetched; another scheme and a missing url both get the bad
  // url error.
  EXPECT_EQ(server.post("/api/link", R"({"url": "ftp://x/"})").json(),
            parse_json(R"({"error": "bad url", "code": "invalid_request"})"));
  EXPECT_EQ(server.post("/api/link", "{}").json(),
            parse_json(R"({"error": "bad url", "code": "invalid_request"})"));
}

TEST(VideoRoutes, FirstIdOfTheQueryAskedAtTheVideoBase) {
  testkit::TempDir home;
  testkit::FakeHttp site;
  site.script({FakeReply{200, R"({"title": "A video", "author_name": "Someone"})"}});
  // KESTREN_VIDEO_BASE points the lookup at the fake site, and the oEmbed author_name comes back
  // to the client as author.
  testkit::Server server(home.path(), {{"KESTREN_VIDEO_BASE", site.base_url()}});
  const json::value wrong =
      parse_json(R"({"error": "動画の番号が正しくありません", "code": "invalid_request"})");
  struct Case {
    const char* target;
    json::value answer;
  };
  // Only the first id parameter is checked. A valid first id wins over a bad second one, and a bad
  // first id fails even when a valid one follows. Percent escapes are decoded before the check, so
  // %61bcdefghijk passes like the first case, and a plus is no id character.
  const std::vector<Case> cases = {
      {"/api/yt?id=abcdefghijk&id=other",
       parse_json(R"({"title": "A video", "author": "Someone"})")},
      {"/api/yt?id=abc&id=abcdefghijk", wrong},
      {"/api/yt?x=1&id=%61bcdefghijk", parse_json(R"({"title": "A video", "author": "Someone"})")},
      {"/api/yt?id=", wrong},
      {"/api/yt?x=1", wrong},
      {"/api/yt?", wrong},
      {"/api/yt?id=abcdefghij+", wrong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply r = server.get(c.target);
    // Wrong ids are reported with status 200 and an error body, not with an HTTP error status.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), c.answer);
  }
  // Without any query string the target is not the video route and gets 404.
  EXPECT_EQ(server.get("/api/yt").status, 404);
  // Only the two cases with a valid id reach the site; every wrong id is refused before any
  // request.
  ASSERT_EQ(site.count(), 2u);
  // The watch page address is sent percent-encoded inside the request's query.
  EXPECT_TRUE(site.requests()[0].target.ends_with("%2Fwatch%3Fv%3Dabcdefghijk"))
      << site.requests()[0].target;
}

// ---------------------------------------------------------------------------------------------
// Markdown export

TEST(ExportRoute, CurrentWorldWrittenThenTheFolderOpened) {
  testkit::TempDir home;
  testkit::FakeTools tools;
  tools.add("xdg-open", "exit 0");
  // PATH leads only to the fake tools, TZ fixes local time, and the video base decides the links
  // written into the notes.
  testkit::Server server(home.path(), {{"PATH", tools.path_variable()},
                                       {"TZ", "JST-9"},
                                       {"KESTREN_VIDEO_BASE", "http://videos.test"}});
  const auto world =
      R"({"name": "旅", "nodes": {"root": {"id": "root", "parent": null, "title": "r"},
      "n1": {"id": "n1", "parent": "root", "title": "動画", "yt": "abcdefghijk", "ytT": 5}}, "links": []})";
  // The world is saved first under the X-World name, and the export reads it back through the same
  // header.
  ASSERT_EQ(server.post("/api/data", world, {{"X-World", "trip"}}).status, 200);

  // The body is never read: not even one that is no JSON.
  const Reply r = server.post("/api/export", "not json", {{"X-World", "trip"}});
  ASSERT_EQ(r.status, 200);
  const auto answer = r.json().as_object();
  const fs::path folder(std::string(answer.at("path").as_string()));
  // Exports go into the data home's 書き出し folder, in a sub folder named after the world's name and
  // an underscore.
  EXPECT_EQ(folder.parent_path(), home / "書き出し");
  EXPECT_TRUE(folder.filename().string().starts_with("旅_")) << folder;
  // Only n1 gets a file, so the count is 1 and the root node yields none.
  EXPECT_EQ(answer.at("count"), 1);
  // The file is named after the title and id. The video line joins the base, the id and ytT as
  // seconds, so 5 gives t=5s.
  EXPECT_EQ(testkit::read_text(folder / "動画 (n1).md"),
            "# 動画\n\n▶ http://videos.test/watch?v=abcdefghijk&t=5s\n");

  const auto calls = tools.calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  // The opener runs once, by its full path in PATH, with the export folder as its only argument.
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{(tools.bin() / "xdg-open").string(), folder.string()}));
}

TEST(ExportRoute, NoOpener_ExportAnsweredAllTheSame) {
  testkit::TempDir home;
  testkit::FakeTools tools;  // no xdg-open in it, and none where PATH leads
  // PATH leads to an empty folder, so no opener can be found, yet the export still succeeds.
  testkit::Server server(home.path(), {{"PATH", tools.bin().string()}});
  const Reply r = server.post("/api/export", "");
  ASSERT_EQ(r.status, 200);
  // Without an X-World header the default world is exported, and its folder name holds 最初の世界_.
  EXPECT_TRUE(std::string(r.json().at("path").as_string()).find("最初の世界_") !=
              std::string::npos);
  // A fresh data home has no notes to write, so the count is 0.
  EXPECT_EQ(r.json().at("count"), 0);
}

}  // namespace
