#include "export/link_preview.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "export/html_text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

namespace vantorel::export_ {

namespace {

constexpr std::size_t TITLE_CAP = 120;
constexpr std::size_t DESC_CAP = 160;
constexpr std::size_t PAGE_BYTES = 300000;
constexpr std::size_t VIDEO_TITLE_CAP = 200;
constexpr std::size_t VIDEO_AUTHOR_CAP = 80;
constexpr std::size_t OEMBED_BYTES = 1 << 20;
constexpr int MAX_REDIRECTS = 10;

constexpr char32_t REPLACEMENT = 0xFFFD;

// ------------------------------------------------------------------ charsets

// Length of the well-formed UTF-8 sequence at s[i], 0 when the byte there starts none.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  if (len == 0 || i + len > s.size() || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  return len;
}

// UTF-8 bytes with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = valid_sequence(s, i);
    if (len == 0) {
      core::append_utf8(out, REPLACEMENT);
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The charset parameter of a Content-Type value, lower case and unquoted; "" when none.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    const auto next = content_type.find(';', pos + 1);
    const auto param =
        content_type.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
    pos = next;
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || lower_ascii(trim_ascii(param.substr(0, eq))) != "charset")
      continue;
    auto value = trim_ascii(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return lower_ascii(value);
  }
  return "";
}

bool is_utf8_name(const std::string& charset) {
  std::string squeezed;
  for (const char c : charset)
    if (c != '-' && c != '_') squeezed.push_back(c);
  return squeezed.empty() || squeezed == "utf8";
}

// `bytes` converted from `charset` by iconv, undecodable bytes as U+FFFD; nothing when iconv
// does not know the charset.
std::optional<std::string> iconv_to_utf8(std::string_view bytes, const std::string& charset) {
  // "//IGNORE" and the like would change how iconv works; such a name is no charset.
  if (charset.find('/') != std::string::npos) return std::nullopt;
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string out;
  char buf[8192];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    const int failure = r == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (failure == 0 || failure == E2BIG) continue;
    core::append_utf8(out, REPLACEMENT);
    if (failure == EINVAL) break;  // a sequence cut off at the end
    ++in, --in_left;               // EILSEQ: one byte is passed over
  }
  char* o = buf;
  std::size_t o_left = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &o_left);  // back to the initial shift state
  out.append(buf, static_cast<std::size_t>(o - buf));
  return utf8_with_replacement(out);
}

// ------------------------------------------------------------------ patterns

using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;
using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// A pattern matched where a tag begins: letter case ignored, subjects in UTF-8.
class TagPattern {
 public:
  explicit TagPattern(const std::string& pattern, std::uint32_t extra_options = 0)
      : code_(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_ANCHORED | PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | extra_options,
                            &err_, &offset_, nullptr),
              pcre2_code_free) {}

  // Group 1 of a match that begins at byte `at` of `subject`; nothing when there is none (or
  // the match gives up on its backtracking limit).
  std::optional<std::string> group_at(std::string_view subject, std::size_t at) const {
    if (!code_) return std::nullopt;
    MatchData match(pcre2_match_data_create_from_pattern(code_.get(), nullptr),
                    pcre2_match_data_free);
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), at, 0, match.get(), nullptr);
    if (rc < 2) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    return std::string(subject.substr(ovector[2], ovector[3] - ovector[2]));
  }

 private:
  int err_ = 0;
  PCRE2_SIZE offset_ = 0;
  Code code_;
};

// Where the first tag opening with `open` (in lower case, such as "<meta") begins at or after
// `from`, letter case ignored; npos when there is none.
std::size_t find_tag(std::string_view page, std::string_view open, std::size_t from) {
  for (auto at = page.find('<', from); at != std::string_view::npos; at = page.find('<', at + 1))
    if (lower_ascii(page.substr(at, open.size())) == open) return at;
  return std::string_view::npos;
}

// Group 1 of `pattern` (which begins "<meta[^>]+") at the first <meta> tag where it matches.
// A match that fails at one tag fails as well at every later start before that tag's ">": all
// it could take there, the earlier start can take too. So the search goes on after the ">", and
// a page of unclosed tags is read once instead of once for every tag in it.
std::optional<std::string> first_meta_group(const TagPattern& pattern, std::string_view page) {
  for (auto at = find_tag(page, "<meta", 0); at != std::string_view::npos;) {
    if (auto group = pattern.group_at(page, at)) return group;
    const auto end = page.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = find_tag(page, "<meta", end);
  }
  return std::nullopt;
}

std::string decoded_and_trimmed(std::string_view s) {
  return std::string(core::trim(decode_html_references(s)));
}

// Every run of white space as one space.
std::string fold_space(std::string_view s) {
  std::string out;
  bool in_run = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t cp = core::next_code_point(s, pos);
    if (core::is_space(cp)) {
      if (!in_run) out.push_back(' ');
      in_run = true;
    } else {
      out.append(s.substr(start, pos - start));
      in_run = false;
    }
  }
  return out;
}

std::string folded_and_cut(std::string_view s, std::size_t cap) {
  return std::string(core::cut(fold_space(s), cap));
}

// ------------------------------------------------------------------ fetching

bool fetched(const platform::HttpResponse& r) {
  return r.failure == platform::HttpResponse::Failure::none && r.status >= 200 && r.status < 300;
}

PageTexts fetch_texts(const std::string& url, const platform::HttpClient& client) {
  platform::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(LINK_USER_AGENT)}};
  request.time_limit = std::chrono::seconds(6);
  request.max_body = PAGE_BYTES;
  request.max_redirects = MAX_REDIRECTS;
  const auto response = client(request);
  if (!fetched(response)) return {};
  const auto content_type = response.header("content-type");
  if (content_type.find("html") == std::string::npos) return {};
  return page_texts(decode_page(response.body, content_type));
}

bool is_video_id(std::string_view id) {
  if (id.size() != 11) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string decode_page(std::string_view bytes, std::string_view content_type) {
  const auto charset = charset_of(content_type);
  if (!is_utf8_name(charset))
    if (auto text = iconv_to_utf8(bytes, charset)) return std::move(*text);
  return utf8_with_replacement(bytes);
}

std::string meta(std::string_view page, std::string_view property) {
  const std::string p(property);
  const std::string after =
      R"(<meta[^>]+(?:property|name)=["'])" + p + R"(["'][^>]*content=["']([^"']*))";
  const std::string before =
      R"(<meta[^>]+content=["']([^"']*)["'][^>]*(?:property|name)=["'])" + p + R"(["'])";
  auto content = first_meta_group(TagPattern(after), page);
  if (!content) content = first_meta_group(TagPattern(before), page);
  return content ? decoded_and_trimmed(*content) : std::string();
}

PageTexts page_texts(std::string_view page) {
  auto title = meta(page, "og:title");
  if (title.empty()) {
    // Only the first <title> tag can begin the element: when no end follows it, none follows
    // a later one either.
    const TagPattern element(R"(<title[^>]*>(.*?)</title>)", PCRE2_DOTALL);
    const auto at = find_tag(page, "<title", 0);
    const auto text = at == std::string_view::npos ? std::nullopt : element.group_at(page, at);
    if (text) title = decoded_and_trimmed(*text);
  }
  auto desc = meta(page, "og:description");
  if (desc.empty()) desc = meta(page, "description");
  return {folded_and_cut(title, TITLE_CAP), folded_and_cut(desc, DESC_CAP)};
}

std::string site_of(std::string_view url) {
  // ^https?://([^/]+).* replaced by its group; "." stops at a line feed.
  const std::size_t scheme = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
  if (scheme == 0 || url.size() == scheme || url[scheme] == '/') return std::string(url);
  const auto rest = url.substr(scheme);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(rest);
  const auto line_feed = rest.find('\n', slash);
  return std::string(rest.substr(0, slash)) + std::string(line_feed == std::string_view::npos
                                                              ? std::string_view()
                                                              : rest.substr(line_feed));
}

LinkCache::LinkCache(fs::path home) : file_(layout::link_cache(home)) {}

json::object LinkCache::read() const {
  const auto text = core::read_file_if_exists(file_);
  if (!text) return {};
  try {
    auto value = core::parse_json(*text);
    if (auto* obj = value.if_object()) return std::move(*obj);
  } catch (const core::JsonError&) {
  }
  return {};  // a damaged cache is started afresh
}

void LinkCache::add(const std::string& url, const json::object& preview) {
  std::lock_guard lock(rewrite_);
  // Read again under the lock: entries added by other lookups since ours began are kept.
  auto cache = read();
  if (cache.contains(url)) return;  // a stored preview is never replaced
  cache.emplace(url, preview);
  core::replace_file(file_, layout::part_of(file_), core::write_compact_json(cache));
}

core::Result<json::value> LinkCache::link_info(const json::value& url,
                                               const platform::HttpClient& client) {
  const auto* text = url.if_string();
  if (!text || !(text->starts_with("http://") || text->starts_with("https://")))
    return core::declined(core::FailureCode::invalid_request, "bad url");
  const std::string address(*text);
  if (const auto cache = read(); const auto* hit = cache.if_contains(address)) return *hit;
  const auto texts = fetch_texts(address, client);
  json::object preview{
      {"url", address}, {"title", texts.title}, {"desc", texts.desc}, {"site", site_of(address)}};
  add(address, preview);
  return preview;
}

core::Result<json::value> yt_title(const json::value& id, std::string_view video_base,
                                   const platform::HttpClient& client) {
  const auto* text = id.if_string();
  if (!text && !id.is_null())
    return core::declined(core::FailureCode::invalid_request, "動画の番号が正しくありません");
  const std::string_view video = text ? std::string_view(*text) : std::string_view();
  if (!is_video_id(video))
    return core::declined(core::FailureCode::invalid_request, "動画の番号が正しくありません");
  while (video_base.ends_with('/')) video_base.remove_suffix(1);
  const std::string page = std::string(video_base) + "/watch?v=" + std::string(video);
  platform::HttpRequest request;
  request.url = std::string(video_base) + "/oembed?format=json&url=" +
                boost::urls::encode(page, boost::urls::unreserved_chars);
  request.headers = {{"User-Agent", std::string(VIDEO_USER_AGENT)}};
  request.time_limit = std::chrono::seconds(5);
  request.max_body = OEMBED_BYTES;
  request.max_redirects = MAX_REDIRECTS;
  json::object answer{{"title", ""}, {"author", ""}};
  const auto response = client(request);
  if (!fetched(response)) return answer;
  try {
    const auto reply = core::parse_json(utf8_with_replacement(response.body));
    if (const auto* obj = reply.if_object()) {
      answer["title"] = core::fields::cut(core::fields::text(*obj, "title"), VIDEO_TITLE_CAP);
      answer["author"] =
          core::fields::cut(core::fields::text(*obj, "author_name"), VIDEO_AUTHOR_CAP);
    }
  } catch (const core::JsonError&) {
  }
  return answer;
}

}  // namespace vantorel::export_
