// Link previews and video titles against pages served by a loopback HTTP server: which texts a
// page gives, how its bytes are decoded, what is cached, and the answers of the video lookup.

#include "export/link_preview.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "testkit/fake_http.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::FakeReply;
using testkit::FakeRequest;
using vantorel::core::parse_json;
using vantorel::export_::decode_page;
using vantorel::export_::LinkCache;
using vantorel::export_::meta;
using vantorel::export_::page_texts;
using vantorel::export_::site_of;
using vantorel::export_::yt_title;

// Wraps text as a JSON string value, the form link_info and yt_title take.
json::value text(std::string_view s) {
  return json::value(json::string(s));
}

// Joins s the given number of times, used here to build a long page of unclosed tags.
std::string repeated(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// A 200 reply with the given body and Content-Type, UTF-8 HTML by default.
FakeReply html(std::string body, std::string type = "text/html; charset=utf-8") {
  return FakeReply{200, std::move(body), {{"Content-Type", std::move(type)}}};
}

// The bytes of UTF-8 text in another charset, converted by the iconv tool.
std::string convert(const std::string& utf8, const std::string& charset) {
  // iconv reads a file written in a temporary folder, and its output is read through a pipe. A
  // non-zero exit status fails the calling test.
  testkit::TempDir dir;
  testkit::write_text(dir / "in", utf8);
  const std::string command = "iconv -f UTF-8 -t " + charset + " '" + (dir / "in").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading a page

TEST(PageTexts, TitleAndDescriptionFromTheRightTags) {
  struct Case {
    const char* name;
    std::string page;
    std::string title, desc;
  };
  // og:title wins over the title element, and og:description over description, unless the first is
  // empty. Attribute order, letter case and quote kind do not matter, and name= counts like
  // property=. The content value ends at the first quote of either kind. White space, the
  // ideographic space included, is folded to single spaces and trimmed, references are decoded
  // once, and an unclosed title gives nothing.
  const std::vector<Case> cases = {
      {"og:title over title",
       R"(<title>Plain</title><meta property="og:title" content="Open Graph">)", "Open Graph", ""},
      {"title element when og:title is empty",
       R"(<meta property="og:title" content=""><TITLE lang="ja">Plain</TITLE>)", "Plain", ""},
      {"content before property",
       R"(<meta content="First" property='og:title'><meta content="About" name="description">)",
       "First", "About"},
      {"capitalised names", R"(<META NAME="Description" CONTENT="Caps">)", "", "Caps"},
      {"og:description over description",
       R"(<meta name="description" content="plain"><meta property="og:description" content="og">)",
       "", "og"},
      {"first of several",
       R"(<meta name="og:title" content="one"><meta name="og:title" content="two">)", "one", ""},
      {"multi-line title with a reference", "<title>\n  Tom &amp;\n\n  Jerry\t</title>",
       "Tom & Jerry", ""},
      {"quote of the other kind ends the content", R"(<meta name="description" content="it's">)",
       "", "it"},
      {"white space folded in content",
       "<meta name=\"description\" content=\" a \n\u3000 b &amp;amp; \">", "", "a b &amp;"},
      {"no tags", "<p>nothing</p>", "", ""},
      {"unclosed title", "<title>never closed", "", ""},
      {"a meta tag left open takes in the next one",
       R"(<meta name="x" <meta property="og:title" content="inner">)", "inner", ""},
      {"a content holding >", R"(<meta name="description" content="a>b">)", "", "a>b"},
      {"a title tag opened twice", "<title>a<TITLE>b</title>", "a<TITLE>b", ""},
      {"found after many unclosed tags",
       repeated("<meta <title ", 2000) +
           R"(><meta property="og:title" content="found"><meta name="description" content="d">)",
       "found", "d"},
  };
  // The scan treats the page as plain text. A meta tag left open runs on into the next one, a >
  // inside quotes does not end the tag, and a title's text runs up to its first closing tag.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texts = page_texts(c.page);
    EXPECT_EQ(texts.title, c.title);
    EXPECT_EQ(texts.desc, c.desc);
  }
}

TEST(PageTexts, CutTo120And160Characters) {
  std::string long_title, long_desc;
  for (int i = 0; i < 130; ++i) long_title += "題";
  for (int i = 0; i < 170; ++i) long_desc += "説";
  const auto texts = page_texts("<title>" + long_title +
                                "</title><meta name='description' content='" + long_desc + "'>");
  // The limits count characters, not bytes: each character here is three bytes in UTF-8, so 120
  // characters are 360 bytes.
  EXPECT_EQ(texts.title, long_title.substr(0, 120 * 3));
  EXPECT_EQ(texts.desc, long_desc.substr(0, 160 * 3));
}

TEST(Meta, NameIsMatchedAsAWholeAttributeValue) {
  // A longer value that starts with the same name does not match.
  EXPECT_EQ(
      meta(R"(<meta property="og:title:x" content="no"><meta property="og:title" content="yes">)",
           "og:title"),
      "yes");
}

TEST(DecodePage, CharsetOfTheContentType) {
  const std::string japanese = "日本語のページ";
  struct Case {
    const char* name;
    std::string bytes, content_type, text;
  };
  // The Content-Type's charset parameter picks the decoding, quoted or not and in any letter case.
  // An unknown name, or one carrying iconv's //IGNORE suffix, falls back to UTF-8. A byte that
  // does not decode becomes U+FFFD, and a UTF-8 sequence cut short at the end gives one per byte.
  const std::vector<Case> cases = {
      {"Shift_JIS", convert(japanese, "SHIFT_JIS"), "text/html; charset=Shift_JIS", japanese},
      {"quoted EUC-JP", convert(japanese, "EUC-JP"), "text/html;charset=\"euc-jp\"", japanese},
      {"no charset: UTF-8", japanese, "text/html", japanese},
      {"unknown charset: UTF-8", japanese, "text/html; charset=x-nonsense", japanese},
      {"iconv flags are no charset", japanese, "text/html; charset=utf-8//IGNORE", japanese},
      {"invalid UTF-8",
       "a\xff"
       "b\xe3\x81",
       "text/html",
       "a\ufffd"
       "b\ufffd\ufffd"},
      {"invalid Shift_JIS", "\x82\xa0\x82", "text/html; charset=shift_jis", "\u3042\ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_page(c.bytes, c.content_type), c.text);
  }
}

TEST(SiteOf, AddressWithoutSchemeAndPath) {
  struct Case {
    const char* url;
    const char* site;
  };
  // The scheme is dropped and the text is cut at the first slash after it, so a query before any
  // slash stays in. When nothing stands between the scheme and the next slash, the address comes
  // back whole.
  for (const auto& c : std::vector<Case>{{"https://example.com/a/b?c", "example.com"},
                                         {"http://example.com:8080/x", "example.com:8080"},
                                         {"https://user@example.com", "user@example.com"},
                                         {"http://example.com?q=/x", "example.com?q="},
                                         {"http:///path", "http:///path"},
                                         {"http://", "http://"}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(site_of(c.url), c.site);
  }
}

// ---------------------------------------------------------------------------------------------
// Fetching and the cache

class LinkInfo : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return web.base_url() + path; }
  json::value ask(const std::string& address) {
    // shown turns the result into the JSON the client would see.
    return testkit::shown(cache.link_info(text(address)));
  }
  json::value cache_file() const { return parse_json(testkit::read_text(home / "linkcache.json")); }
  // The expected answer for an address, with keys in the order url, title, desc, site.
  json::value preview(const std::string& address, std::string_view title,
                      std::string_view desc) const {
    return json::object{
        {"url", address}, {"title", title}, {"desc", desc}, {"site", site_of(address)}};
  }

  testkit::TempDir home;
  testkit::FakeHttp web;
  // The cache lives in a fresh temporary data home, so each test starts with no linkcache.json.
  LinkCache cache{home.path()};
};

TEST_F(LinkInfo, PageFetchedWithItsUserAgentAndCached) {
  web.script(
      {html(R"(<meta property="og:title" content="T"><meta name="description" content="D">)")});
  const auto address = url("/page?a=1");
  EXPECT_EQ(ask(address), preview(address, "T", "D"));
  ASSERT_EQ(web.count(), 1u);
  // The path and query are sent exactly as they were in the address.
  EXPECT_EQ(web.requests()[0].target, "/page?a=1");
  // The link fetch sends this User-Agent, which differs from the one the video lookup sends.
  EXPECT_EQ(web.requests()[0].header("User-Agent"), "Mozilla/5.0 (Macintosh) KestrenMemo/0.1");
  // One line, ", " and ": ", keys in the order added.
  EXPECT_EQ(testkit::read_text(home / "linkcache.json"),
            R"({")" + address + R"(": {"url": ")" + address +
                R"(", "title": "T", "desc": "D", "site": "127.0.0.1:)" +
                std::to_string(web.port()) + R"("}})");
}

TEST_F(LinkInfo, SecondAsk_AnsweredFromTheCacheWithoutARequest) {
  // The second scripted reply is never requested; it would only be reached if the failure were not
  // cached.
  web.script({FakeReply{404, "gone"}, html("<title>Later</title>")});
  const auto address = url("/missing");
  const auto first = ask(address);
  EXPECT_EQ(first, preview(address, "", ""));  // a failed fetch is cached like a success
  EXPECT_EQ(ask(address), first);
  EXPECT_EQ(web.count(), 1u);
}

TEST_F(LinkInfo, FetchOutcomes) {
  const std::string japanese = "日本語のタイトル";
  // 300000 spaces: /late puts its title after all of them, and /early puts it 100 bytes sooner.
  std::string padded(300000, ' ');
  web.handle([&](const FakeRequest& r) -> FakeReply {
    if (r.target == "/sjis")
      return html("<title>" + convert(japanese, "SHIFT_JIS") + "</title>",
                  "text/html; charset=Shift_JIS");
    if (r.target == "/late") return html(padded + "<title>too late</title>");
    if (r.target == "/early") return html(padded.substr(100) + "<title>in time</title>");
    if (r.target == "/image") return html("<title>not read</title>", "image/png");
    if (r.target == "/upper") return html("<title>not html</title>", "TEXT/HTML");
    if (r.target == "/none") return FakeReply{200, "<title>no type</title>"};
    if (r.target == "/xhtml") return html("<title>xhtml</title>", "application/xhtml+xml");
    if (r.target == "/moved") return FakeReply{302, "", {{"Location", "/sjis"}}};
    if (r.target == "/loop") return FakeReply{302, "", {{"Location", "/loop"}}};
    if (r.target == "/ftp") return FakeReply{302, "", {{"Location", "ftp://127.0.0.1/x"}}};
    if (r.target == "/error")
      return FakeReply{500, "<title>error page</title>", {{"Content-Type", "text/html"}}};
    if (r.target == "/slow")
      return FakeReply{
          200, "<title>slow</title>", {{"Content-Type", "text/html"}}, std::chrono::seconds(8)};
    return FakeReply{404, ""};
  });
  struct Case {
    const char* path;
    std::string title;
  };
  // Titles are read only within a prefix of the body: /early's title ends at byte 299922 and is
  // read, while /late's ends at byte 300023 and is not. Lower-case text/html and
  // application/xhtml+xml are read, but image/png, TEXT/HTML and a missing type are not. Redirects
  // are followed, except one to another scheme. Error statuses and a reply after 8 seconds give
  // empty texts.
  const std::vector<Case> cases = {
      {"/sjis", japanese}, {"/late", ""}, {"/early", "in time"}, {"/image", ""},
      {"/upper", ""},      {"/none", ""}, {"/xhtml", "xhtml"},   {"/moved", japanese},
      {"/loop", ""},       {"/ftp", ""},  {"/error", ""},        {"/slow", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ask(url(c.path)), preview(url(c.path), c.title, ""));
  }
  // Every address is in the cache, in the order asked.
  const auto stored = cache_file().as_object();
  // Failures are cached too, and json::object iteration keeps the insertion order checked here.
  ASSERT_EQ(stored.size(), cases.size());
  std::size_t i = 0;
  for (const auto& [key, value] : stored) {
    EXPECT_EQ(key, url(cases[i].path));
    EXPECT_EQ(value, preview(url(cases[i].path), cases[i].title, ""));
    ++i;
  }
  // A loop of redirects is given up after ten of them.
  std::size_t loop_requests = 0;
  for (const auto& r : web.requests()) loop_requests += r.target == "/loop";
  // The first request plus ten followed redirects make 11 requests to /loop.
  EXPECT_EQ(loop_requests, 11u);
}

TEST_F(LinkInfo, NoServer_EmptyTexts) {
  // free_port gives a port with no listener, so the connection fails, yet the answer is still a
  // preview with empty texts.
  const std::string address = "http://127.0.0.1:" + std::to_string(testkit::free_port()) + "/";
  EXPECT_EQ(ask(address), preview(address, "", ""));
}

TEST_F(LinkInfo, NotHttpAddresses_BadUrlAndNothingCached) {
  for (const auto& value :
       {text("ftp://example.com/"), text("HTTP://example.com/"), text("Https://x"),
        text("example.com"), text(""), json::value(nullptr), json::value(3)}) {
    SCOPED_TRACE(vantorel::core::write_compact_json(value));
    EXPECT_EQ(testkit::shown(cache.link_info(value)),
              parse_json(R"({"error": "bad url", "code": "invalid_request"})"));
  }
  // Refused addresses neither create the cache file nor send a request.
  EXPECT_FALSE(fs::exists(home / "linkcache.json"));
  EXPECT_EQ(web.count(), 0u);
}

TEST_F(LinkInfo, DamagedCache_CountsAsEmptyAndIsRewrittenWhole) {
  web.script({html("<title>x</title>")});
  // Truncated JSON, an array, and a byte that is not UTF-8 each count as an empty cache.
  for (const std::string damaged : {"{\"a\": ", "[1, 2]", "\xff"}) {
    SCOPED_TRACE(damaged);
    testkit::write_text(home / "linkcache.json", damaged);
    const auto address = url("/" + std::to_string(damaged.size()));
    ask(address);
    // After each ask the file holds only the new entry, whole and readable again.
    EXPECT_EQ(cache_file(), json::value(json::object{{address, preview(address, "x", "")}}));
  }
}

TEST_F(LinkInfo, ExistingEntriesKeptInOrder) {
  // An entry already in the file is not checked for shape.
  testkit::write_text(home / "linkcache.json",
                      R"({"https://old.example/": {"url": "kept as it is"}})");
  web.script({html("<title>new</title>")});
  const auto address = url("/new");
  ask(address);
  // The old entry is answered as it stands, without a fetch.
  EXPECT_EQ(ask("https://old.example/"), parse_json(R"({"url": "kept as it is"})"));
  // The new entry is added after the old one.
  EXPECT_EQ(
      cache_file(),
      parse_json(R"({"https://old.example/": {"url": "kept as it is"}, ")" + address + R"(": )" +
                 vantorel::core::write_compact_json(preview(address, "new", "")) + "}"));
}

TEST_F(LinkInfo, ConcurrentMisses_OneValidCacheFileWithEveryEntry) {
  // Every reply waits 200 ms, so the eight fetches overlap and their cache writes come close
  // together.
  web.script({FakeReply{
      200, "<title>t</title>", {{"Content-Type", "text/html"}}, std::chrono::milliseconds(200)}});
  constexpr int N = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i) threads.emplace_back([&, i] { ask(url("/" + std::to_string(i))); });
  for (auto& t : threads) t.join();
  const auto stored = cache_file().as_object();
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(N));
  // No entry is lost to another thread's write.
  for (int i = 0; i < N; ++i) EXPECT_TRUE(stored.contains(url("/" + std::to_string(i)))) << i;
  // No leftover linkcache.json.tmp remains.
  EXPECT_FALSE(fs::exists(home / "linkcache.json.tmp"));
}

// ---------------------------------------------------------------------------------------------
// Video titles

TEST(YtTitle, WrongIds_ErrorWithoutARequest) {
  testkit::FakeHttp site;
  // The accepted ids below use letters, digits, '-' and '_', eleven of them, given as a string.
  // Refused here: ten or twelve characters, '+' or '=', a non-ASCII character, an empty string,
  // null, and even an eleven-digit number.
  for (const auto& id :
       {text("abcdefghij"), text("abcdefghijkl"), text("abcdefghi+k"), text("abcdefghij="),
        text("abcdefghij\xe3\x81\x82"), text(""), json::value(nullptr), json::value(12345678901)}) {
    SCOPED_TRACE(vantorel::core::write_compact_json(id));
    EXPECT_EQ(
        testkit::shown(yt_title(id, site.base_url())),
        parse_json(R"({"error": "動画の番号が正しくありません", "code": "invalid_request"})"));
  }
  // Wrong ids are refused before any request.
  EXPECT_EQ(site.count(), 0u);
}

TEST(YtTitle, AsksTheOembedEndpointAndCutsTheTexts) {
  testkit::FakeHttp site;
  std::string title(250, 't'), author(90, 'a');
  // A title of 250 characters and an author of 90, while the extra key x is ignored.
  site.script({FakeReply{
      200, R"({"title": ")" + title + R"(", "author_name": ")" + author + R"(", "x": 1})"}});
  EXPECT_EQ(
      testkit::shown(yt_title(text("aB3_-xYz09Q"), site.base_url())),
      json::value(json::object{{"title", title.substr(0, 200)}, {"author", author.substr(0, 80)}}));
  ASSERT_EQ(site.count(), 1u);
  const auto request = site.requests()[0];
  // The watch page on the given base, percent-encoded as the oEmbed url parameter.
  const std::string page =
      "http%3A%2F%2F127.0.0.1%3A" + std::to_string(site.port()) + "%2Fwatch%3Fv%3DaB3_-xYz09Q";
  EXPECT_EQ(request.target, "/oembed?format=json&url=" + page);
  // This User-Agent differs from the one the link fetch sends.
  EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (Macintosh) Vantorel/0.1");
}

TEST(YtTitle, UnreadableAnswers_EmptyTexts) {
  testkit::FakeHttp site;
  // Five replies for the five asks below, in order: an error status, text that is not JSON, a JSON
  // array, a numeric title with a null author, and a title with a byte that is not UTF-8.
  site.script({FakeReply{404, R"({"title": "x"})"}, FakeReply{200, "not json"},
               FakeReply{200, "[1]"}, FakeReply{200, R"({"title": 5, "author_name": null})"},
               FakeReply{200, "{\"title\": \"a\xff\"}"}});
  const json::value empty = json::object{{"title", ""}, {"author", ""}};
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"), site.base_url())), empty);
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"), site.base_url())), empty);
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"), site.base_url())), empty);
  // A numeric title is written as its text, and a null author gives an empty one.
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"), site.base_url())),
            parse_json(R"({"title": "5", "author": ""})"));
  // The invalid byte is replaced by U+FFFD.
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"), site.base_url())),
            parse_json("{\"title\": \"a\ufffd\", \"author\": \"\"}"));
  // With no server listening on the port, the texts are empty rather than an error.
  EXPECT_EQ(testkit::shown(yt_title(text("abcdefghijk"),
                                    "http://127.0.0.1:" + std::to_string(testkit::free_port()))),
            empty);
}

}  // namespace
