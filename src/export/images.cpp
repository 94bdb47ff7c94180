/*
 * Stores a pasted data URL as a picture file, and serves pictures back by name. save_image splits
 * the data URL and checks the decoded size from the payload length before decoding anything. It
 * then decodes the base64 and writes the bytes under a fresh name made of the time and random
 * digits. read_picture percent-decodes the request target and keeps its last component. It then
 * resolves that name through canonical paths, so that only a regular file inside the folder is
 * read.
 */
#include "export/images.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

#include <boost/json.hpp>
#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include <array>
#include <cstdio>
#include <random>
#include <system_error>

namespace vantorel::export_ {

namespace {

constexpr std::string_view UNREADABLE = "画像として読み取れませんでした";
constexpr std::string_view TOO_LARGE = "画像が大きすぎます（15MB まで）";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The data characters of a payload, outside-the-alphabet characters skipped, and the number
// of "=" after them; nothing when data follows padding.
std::optional<std::pair<std::string, std::size_t>> split_padding(std::string_view text) {
  std::string data;
  std::size_t pads = 0;
  for (const char c : text) {
    if (c == '=') {
      ++pads;
    } else if (base64_value(c) >= 0) {
      // Data after "=" fails the whole payload, as in "QQ==QQ".
      if (pads > 0) return std::nullopt;
      data.push_back(c);
    }
  }
  return std::make_pair(std::move(data), pads);
}

std::size_t decoded_size(std::size_t data_chars) {
  const std::size_t tail = data_chars % 4;
  // Each full group of four characters gives three bytes, and a tail of 2 or 3 gives one or two
  // more: 6 characters give 3 + 1 = 4 bytes.
  return data_chars / 4 * 3 + (tail == 0 ? 0 : tail - 1);
}

// The type of an accepted data URL and its payload; nothing for any other text.
std::optional<std::pair<std::string_view, std::string_view>> split_data_url(std::string_view s) {
  constexpr std::string_view HEAD = "data:image/";
  constexpr std::string_view MARK = ";base64,";
  if (!s.starts_with(HEAD)) return std::nullopt;
  s.remove_prefix(HEAD.size());
  for (const std::string_view type : {"png", "jpeg", "jpg", "gif", "webp"}) {
    // Each type must be followed directly by ";base64,", so parameters between them are refused.
    if (!s.starts_with(type) || !s.substr(type.size()).starts_with(MARK)) continue;
    const auto payload = s.substr(type.size() + MARK.size());
    if (payload.empty()) return std::nullopt;
    return std::make_pair(type == "jpeg" ? std::string_view("jpg") : type, payload);
  }
  return std::nullopt;
}

std::uint32_t random_digits() {
  std::random_device device;
  return static_cast<std::uint32_t>(device());
}

// True when `path` lies inside `folder` (both already canonical).
bool is_inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  // A path outside the folder starts with "..". An empty result means the two paths share no root.
  return !relative.empty() && *relative.begin() != "..";
}

// The rest of a request target percent-decoded ("+" stays "+"), as UTF-8 text.
std::optional<std::string> percent_decoded(std::string_view rest) {
  const auto encoded = boost::urls::make_pct_string_view(rest);
  if (!encoded) return std::nullopt;
  std::string out;
  for (const char c : encoded->decode()) out.push_back(c);
  if (!core::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  const auto split = split_padding(text);
  if (!split) return std::nullopt;
  const auto& [data, pads] = *split;
  const std::size_t tail = data.size() % 4;
  if (tail == 1) return std::nullopt;
  // Padding must complete the last group: a tail of 2 takes "==" and a tail of 3 takes "=".
  // Padding after a full group is refused.
  if (pads > 0 && (tail == 0 || (tail + pads) != 4)) return std::nullopt;
  // Without padding, a partial group is refused as well, so an unpadded "QQ" fails.
  if (pads == 0 && tail != 0) return std::nullopt;
  std::string out;
  out.reserve(decoded_size(data.size()));
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : data) {
    // A byte is taken whenever eight bits are held, and the leftover low bits of a padded group
    // are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(base64_value(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

std::string stored_image_name(std::time_t when, std::uint32_t random, std::string_view ext) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", random);
  return core::format_local(when, "%Y%m%d-%H%M%S") + "-" + hex + "." + std::string(ext);
}

core::Result<json::value> save_image(const fs::path& home, const json::value& data_url) {
  const auto* text = data_url.if_string();
  const auto parts = text ? split_data_url(*text) : std::nullopt;
  if (!parts) return core::declined(core::FailureCode::not_an_image, UNREADABLE);
  const auto& [ext, payload] = *parts;
  // The size is known from the payload before anything is decoded.
  const auto split = split_padding(payload);
  // When split_padding fails, this check is skipped and decode_base64 refuses the same payload
  // below.
  if (split && decoded_size(split->first.size()) > MAX_IMAGE_BYTES)
    return core::declined(core::FailureCode::too_large, TOO_LARGE);
  const auto bytes = decode_base64(payload);
  // An empty decode, such as a payload made only of characters outside the alphabet, counts as
  // unreadable.
  if (!bytes || bytes->empty()) return core::declined(core::FailureCode::not_an_image, UNREADABLE);

  const auto folder = layout::images(home);
  fs::create_directories(folder);
  std::string name;
  // The clock is read anew on each draw, so a retry may also get a new second.
  do {
    name = stored_image_name(std::time(nullptr), random_digits(), ext);
  } while (fs::exists(folder / name));  // a clash of 32 random bits: draw again
  core::replace_file(folder / name, layout::part_of(folder / name), *bytes);  // whole or absent
  return json::object{{"path", "images/" + name}};
}

std::string picture_type(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "image/";
  std::string ext;
  for (const char c : name.substr(dot + 1)) {
    // Only characters a media type may hold reach the header.
    const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("!#$%&'*+.^_`|~-").find(c) != std::string_view::npos;
    // Characters outside the token set are dropped, so "a.p n\rg" gives "image/png".
    if (token) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return "image/" + (ext == "jpg" ? std::string("jpeg") : ext);
}

std::optional<Picture> read_picture(const fs::path& folder, std::string_view rest) {
  auto name = percent_decoded(rest);
  if (!name) return std::nullopt;
  // Only the last component is kept, so "sub/a.png" looks up "a.png" in the folder itself.
  if (const auto slash = name->rfind('/'); slash != std::string::npos) name->erase(0, slash + 1);
  if (name->empty() || *name == "." || *name == ".." || name->find('\0') != std::string::npos)
    return std::nullopt;
  std::error_code ec;
  const auto base = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // canonical follows links and fails on a missing file. A link leading out of the folder is
  // caught by is_inside, and a missing name by ec.
  const auto file = fs::canonical(base / *name, ec);
  if (ec || !is_inside(file, base) || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = core::read_file_if_exists(file);
  if (!bytes) return std::nullopt;
  return Picture{std::move(*bytes), picture_type(*name)};
}

}  // namespace vantorel::export_
