// The link-preview reader on a fetched page: the charset named by Content-Type, character
// references, <meta> and <title>; and the video-title reader on an oEmbed reply. The fetch is
// answered here, never from the network.
//
// The input's first line is the page's Content-Type, the rest its bytes (cut where the real
// client stops reading); the same bytes are also the oEmbed reply.
//
// A preview is {url, title, desc, site}: title and desc are UTF-8 with each run of white space
// one space, no white space at the start, at most 120 and 160 characters, empty for a page that
// is no HTML; asked again, the cache gives the same preview without a fetch. Decoding a page
// gives UTF-8, and a page in UTF-8 stays as it is. A video title is {title, author} of at most
// 200 and 80 characters.

#include "fuzz_kit.hpp"

#include "export/link_preview.hpp"

#include <algorithm>
#include <cctype>

namespace fuzz {
namespace {

namespace export_ = vantorel::export_;
namespace platform = vantorel::platform;

constexpr std::string_view URL = "https://example.test/page?q=1";

bool folded(const json::value& v, std::size_t cap) {
  if (!text_within(v, cap)) return false;
  const std::string_view s = v.get_string();
  if (s.starts_with(' ') || s.find("  ") != std::string_view::npos) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = core::next_code_point(s, pos);
    if (cp != U' ' && core::is_space(cp)) return false;
  }
  return true;
}

platform::HttpClient answering(std::string_view content_type, std::string_view body, int& fetches) {
  return [=, &fetches](const platform::HttpRequest& request) {
    ++fetches;
    platform::HttpResponse response;
    response.status = 200;
    response.headers = {{"content-type", std::string(content_type)}};
    response.body = std::string(body.substr(0, request.max_body));
    response.truncated = body.size() > request.max_body;
    return response;
  };
}

void check_decoding(std::string_view content_type, std::string_view body) {
  const auto page = export_::decode_page(body, content_type);
  FUZZ_CHECK(core::is_valid_utf8(page));
  std::string type(content_type);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (type.find("charset") == std::string::npos && core::is_valid_utf8(body))
    FUZZ_CHECK(page == body);
}

void check_preview(std::string_view content_type, std::string_view body) {
  export_::LinkCache cache(Scratch::path());
  int fetches = 0;
  const auto client = answering(content_type, body, fetches);
  const auto first = cache.link_info(json::string(URL), client);
  FUZZ_CHECK(first && first->is_object() && fetches == 1);
  const auto& preview = first->get_object();
  FUZZ_CHECK(has_exactly(preview, {"url", "title", "desc", "site"}));
  FUZZ_CHECK(preview.at("url") == json::string(URL) && preview.at("site") == "example.test");
  FUZZ_CHECK(folded(preview.at("title"), 120) && folded(preview.at("desc"), 160));
  if (content_type.find("html") == std::string_view::npos)
    FUZZ_CHECK(preview.at("title") == "" && preview.at("desc") == "");
  const auto again = cache.link_info(json::string(URL), client);
  FUZZ_CHECK(again && *again == *first && fetches == 1);
  fs::remove(cache.file());
}

void check_video(std::string_view content_type, std::string_view body) {
  int fetches = 0;
  const auto answer = export_::yt_title(json::string("abcdefghijk"), "https://video.test",
                                        answering(content_type, body, fetches));
  FUZZ_CHECK(answer && answer->is_object() && fetches == 1);
  const auto& o = answer->get_object();
  FUZZ_CHECK(has_exactly(o, {"title", "author"}));
  FUZZ_CHECK(text_within(o.at("title"), 200) && text_within(o.at("author"), 80));
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const auto input = as_text(data, size);
  const auto line_end = input.find('\n');
  const auto content_type = input.substr(0, line_end);
  const auto body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  check_decoding(content_type, body);
  check_preview(content_type, body);
  check_video(content_type, body);
  return 0;
}
