#pragma once
// Link previews (title, description and site of a web page, remembered for good in the cache
// file of the data home) and video titles (fetched afresh each time). Both run on the request's
// thread; a LinkCache is shared by all request threads and serialises its own rewrites.

#include "core/failure.hpp"
#include "platform/http_client.hpp"

#include <boost/json/value.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vantorel::export_ {

namespace fs = std::filesystem;
namespace json = boost::json;

inline constexpr std::string_view LINK_USER_AGENT = "Mozilla/5.0 (Macintosh) KestrenMemo/0.1";
inline constexpr std::string_view VIDEO_USER_AGENT = "Mozilla/5.0 (Macintosh) Vantorel/0.1";

// The page's text decoded from `bytes` with the charset named in a Content-Type value, UTF-8
// when none is named or iconv does not know it; invalid bytes become U+FFFD.
std::string decode_page(std::string_view bytes, std::string_view content_type);

// The content of the page's first meta tag whose property or name is `property` (with the
// content attribute after it, else before it), references decoded and trimmed; "" when none.
std::string meta(std::string_view page, std::string_view property);

// The preview texts of a decoded HTML page: og:title else the title element; og:description
// else description; white-space runs folded, cut to 120 and 160 characters.
struct PageTexts {
  std::string title;
  std::string desc;
};
PageTexts page_texts(std::string_view page);

// The address without its scheme and everything from the first "/" after the host.
std::string site_of(std::string_view url);

// The cache file (layout::link_cache): one JSON object from address to preview.
class LinkCache {
 public:
  explicit LinkCache(fs::path home);

  // The preview {url, title, desc, site} of an http(s) address: the cached one, or fetched (6
  // s, at most 10 redirects to http(s), at most 300000 bytes) and added to the cache; a failed
  // fetch gives empty title and desc and is cached as well. Declined with "bad url" for
  // anything but a text beginning "http://" or "https://". A cache file that is not one JSON
  // object counts as empty. Throws when the cache file cannot be written.
  core::Result<json::value> link_info(const json::value& url,
                                      const platform::HttpClient& client = platform::http_request);

  const fs::path& file() const { return file_; }

 private:
  json::object read() const;
  void add(const std::string& url, const json::object& preview);

  fs::path file_;
  std::mutex rewrite_;  // one rewrite of the cache file at a time
};

// The video answer {title, author} of an 11-character video id from the oEmbed endpoint of
// `video_base` (5 s); empty texts when it cannot be had. Declined with
// "動画の番号が正しくありません" for an id of another form (or not a text).
core::Result<json::value> yt_title(const json::value& id, std::string_view video_base,
                                   const platform::HttpClient& client = platform::http_request);

}  // namespace vantorel::export_
