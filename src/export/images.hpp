#pragma once
// Pictures: storing a pasted picture in the images folder, and reading a picture of the images
// or attachments folder to serve it. Stateless functions on the caller's thread; two pictures
// stored in the same second differ by their random digits.

#include "core/failure.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::export_ {

namespace fs = std::filesystem;
namespace json = boost::json;

// Decoded pictures larger than this are refused.
inline constexpr std::size_t MAX_IMAGE_BYTES = 15 * 1024 * 1024;

// Standard base64 with "=" padding. Characters outside the alphabet are skipped; nothing
// when the padding does not work out (a lone last character, "=" where no padding fits, or
// data after the padding).
std::optional<std::string> decode_base64(std::string_view text);

// The stored file name: local time as YYYYMMDD-HHMMSS, "-", eight lowercase hex digits, ".", ext.
std::string stored_image_name(std::time_t when, std::uint32_t random, std::string_view ext);

// Stores the picture of a data URL "data:image/<png|jpeg|jpg|gif|webp>;base64,<payload>" in
// the images folder (created when missing) and answers {"path": "images/<name>"}. A value that
// is not such a text, or whose payload does not decode to any bytes, is declined with
// "画像として読み取れませんでした"; more than MAX_IMAGE_BYTES with "画像が大きすぎます（15MB
// まで）". Failures to write throw.
core::Result<json::value> save_image(const fs::path& home, const json::value& data_url);

// A picture to answer: its bytes and content type.
struct Picture {
  std::string bytes;
  std::string content_type;
};

// The content type of a file name: "image/" and its extension in lower case, "jpg" read as
// "jpeg"; "image/" alone without an extension.
std::string picture_type(std::string_view name);

// The picture that the rest of a request target (after "/images/" or "/gimg/") names in
// `folder`: percent-decoded, reduced to its last component. Nothing when that names no regular
// file directly in the folder (empty, "..", a subfolder, a link leading outside it).
std::optional<Picture> read_picture(const fs::path& folder, std::string_view rest);

}  // namespace vantorel::export_
