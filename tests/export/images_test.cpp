// Pictures: the data URLs that are stored and refused, base64 padding, the size limit, and which
// names of a request target reach a file of the folder.

#include "export/images.hpp"

#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using vantorel::export_::decode_base64;
using vantorel::export_::MAX_IMAGE_BYTES;
using vantorel::export_::picture_type;
using vantorel::export_::read_picture;
using vantorel::export_::save_image;
using vantorel::export_::stored_image_name;

// Wraps text as a JSON string value, the form save_image takes.
json::value text(std::string_view s) {
  return json::value(json::string(s));
}

// Standard base64 encoder with '=' padding, written here apart from the decoder so that each
// checks the other. For example, "Man" becomes "TWFu".
std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters of six bits each, read from bit 18 down
  // to bit 0.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out.push_back(ALPHABET[(v >> s) & 63]);
  }
  // One byte left over gives two characters and two pads, and two bytes give three characters and
  // one pad. With none left there is no tail.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], ALPHABET[(v >> 6) & 63], '='};
  }
  return out;
}

const std::string UNREADABLE =
    R"({"error": "画像として読み取れませんでした", "code": "not_an_image"})";

// ---------------------------------------------------------------------------------------------
// base64

TEST(Base64, DecodesWithOrWithoutPaddingAndSkipsOutsideCharacters) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> bytes;
  };
  // Characters outside the alphabet are skipped wherever they stand, but padding must bring the
  // length to a multiple of four. Missing, extra, lone or early padding gives no result, and so
  // does a single leftover character.
  const std::vector<Case> cases = {
      {"full quantum", "TWFu", "Man"},
      {"two pads", "TQ==", "M"},
      {"one pad", "TWE=", "Ma"},
      {"empty", "", ""},
      {"line breaks and spaces", "TW\r\nFu\n T W E =", "ManMa"},
      {"other punctuation skipped", "T-W.F_u", "Man"},
      {"all byte values of + and /", "+/+/", std::string("\xfb\xff\xbf", 3)},
      {"missing padding", "TQ", std::nullopt},
      {"missing one pad", "TWE", std::nullopt},
      {"lone last character", "TWFuT", std::nullopt},
      {"lone character padded", "T===", std::nullopt},
      {"padding on a full quantum", "TWFu=", std::nullopt},
      {"too much padding", "TQ===", std::nullopt},
      {"too little padding", "TQ=", std::nullopt},
      {"data after padding", "TQ==TWFu", std::nullopt},
      {"padding alone", "==", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_base64(c.input), c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Dropping 0 to 5 leading bytes gives lengths 256 down to 251, whose remainders modulo 3 are 1,
  // 0, 2, 1, 0, 2, so every padding case is round-tripped.
  for (std::size_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(decode_base64(base64(bytes.substr(n))), bytes.substr(n));
  }
}

// ---------------------------------------------------------------------------------------------
// Storing

class SaveImage : public ::testing::Test {
 protected:
  // The stored file of an answer {"path": "images/<name>"}.
  fs::path stored(const json::value& answer) {
    // Checks the folder prefix, then resolves the answer's relative path against the data home.
    const std::string path(answer.at("path").as_string());
    EXPECT_TRUE(path.starts_with("images/")) << path;
    return home / path;
  }
  std::size_t files() const {
    // Counts the files in the images folder, giving 0 when the folder was never created.
    if (!fs::exists(home / "images")) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(home / "images"), fs::directory_iterator()));
  }

  testkit::TempDir home;
};

TEST_F(SaveImage, AcceptedTypes_StoredUnderTheirExtension) {
  struct Case {
    const char* type;
    const char* ext;
  };
  // Both jpeg and jpg are stored as .jpg; every other type's name is also its extension.
  for (const auto& c : std::vector<Case>{
           {"png", "png"}, {"jpeg", "jpg"}, {"jpg", "jpg"}, {"gif", "gif"}, {"webp", "webp"}}) {
    SCOPED_TRACE(c.type);
    const auto answer = testkit::shown(save_image(
        home.path(), text(std::string("data:image/") + c.type + ";base64," + base64("pixels"))));
    const auto file = stored(answer);
    EXPECT_EQ(file.extension(), std::string(".") + c.ext);
    // Local date and time, 8 random hex digits; the bytes as they came.
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(\d{8}-\d{6}-[0-9a-f]{8}\.[a-z]+)")))
        << file.filename();
    EXPECT_EQ(testkit::read_text(file), "pixels");
  }
}

TEST_F(SaveImage, OtherTexts_RefusedAndNothingWritten) {
  const std::string payload = base64("pixels");
  // These are all refused: anything not a JSON string, and the whole request object instead of its
  // data. So are an upper-case type or scheme, unknown types, leading white space and a missing
  // ;base64 marker. Payloads that do not decode, or decode to nothing, are refused as well.
  const std::vector<json::value> refused = {
      json::value(nullptr),
      json::value(42),
      json::value(json::object{{"data", "data:image/png;base64," + payload}}),
      text(""),
      text("data:image/PNG;base64," + payload),
      text("DATA:image/png;base64," + payload),
      text("data:image/svg+xml;base64," + payload),
      text("data:image/pngx;base64," + payload),
      text(" data:image/png;base64," + payload),
      text("data:image/png;base64,"),
      text("data:image/png," + payload),
      text("data:image/png;base64,TQ"),         // padding missing
      text("data:image/png;base64,TWFu=TWFu"),  // data after padding
      text("data:image/png;base64, \n"),        // nothing to decode
  };
  for (const auto& value : refused) {
    SCOPED_TRACE(vantorel::core::write_compact_json(value));
    EXPECT_EQ(testkit::shown(save_image(home.path(), value)),
              vantorel::core::parse_json(UNREADABLE));
  }
  // No refused value creates a file.
  EXPECT_EQ(files(), 0u);
}

TEST_F(SaveImage, PayloadBrokenOverLines_DecodesAsOneLine) {
  std::string bytes(3000, '\0');
  // The cast keeps the low eight bits of i * 7, so all byte values recur across the 3000 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string wrapped;
  const auto encoded = base64(bytes);
  // The 3000 bytes encode to 4000 characters, cut here into 53 CRLF-ended lines of at most 76. The
  // line break right after the comma is skipped too.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  EXPECT_EQ(testkit::read_text(stored(testkit::shown(
                save_image(home.path(), text("data:image/gif;base64,\n" + wrapped))))),
            bytes);
}

TEST_F(SaveImage, SizeLimit_ExactlyFifteenMebibytesStored_OneMoreRefused) {
  // A payload of exactly MAX_IMAGE_BYTES is still stored, while one byte more is refused.
  const std::string at_limit(MAX_IMAGE_BYTES, 'x');
  EXPECT_EQ(fs::file_size(stored(testkit::shown(
                save_image(home.path(), text("data:image/png;base64," + base64(at_limit)))))),
            MAX_IMAGE_BYTES);
  const auto over = testkit::shown(
      save_image(home.path(), text("data:image/png;base64," + base64(at_limit + "y"))));
  EXPECT_EQ(over, vantorel::core::parse_json(
                      R"({"error": "画像が大きすぎます（15MB まで）", "code": "too_large"})"));
  // The refused payload leaves only the first file.
  EXPECT_EQ(files(), 1u);
}

TEST_F(SaveImage, SameSecond_DifferentNames) {
  const auto url = text("data:image/png;base64," + base64("a"));
  // Two stores of the same payload within one second get different names, because the random hex
  // part differs.
  EXPECT_NE(testkit::shown(save_image(home.path(), url)),
            testkit::shown(save_image(home.path(), url)));
  EXPECT_EQ(files(), 2u);
}

TEST(StoredImageName, LocalTimeThenRandomDigits) {
  // TZ is set to UTC and tzset applied so the local time in the name is known. The setting stays
  // for the rest of the test process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(stored_image_name(1741079702, 0x3f9a1c7e, "png"), "20250304-091502-3f9a1c7e.png");
  // The random value is written as eight lower-case hex digits padded with zeros, so 0xa becomes
  // 0000000a.
  EXPECT_EQ(stored_image_name(0, 0xa, "jpg"), "19700101-000000-0000000a.jpg");
}

// ---------------------------------------------------------------------------------------------
// Serving

TEST(PictureType, FromTheExtensionInLowerCase) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The type is image/ followed by what comes after the last dot, in lower case, and is just
  // image/ when there is no dot or nothing after it. Line breaks, spaces and colons are dropped,
  // so in the last case the header value stays on one line.
  for (const auto& c : std::vector<Case>{{"a.png", "image/png"},
                                         {"a.JPG", "image/jpeg"},
                                         {"a.jpeg", "image/jpeg"},
                                         {"a.b.WebP", "image/webp"},
                                         {"noext", "image/"},
                                         {"trailing.", "image/"},
                                         {"x.svg+xml", "image/svg+xml"},
                                         {"evil.png\r\nX-A: b", "image/pngx-ab"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_type(c.name), c.type);
  }
}

class ReadPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // There are files inside the folder, one in a sub folder and one outside. There are also two
    // links: one leading outside and one to a file of the folder.
    fs::create_directories(folder / "sub");
    testkit::write_text(folder / "a.png", "A");
    testkit::write_text(folder / "写真 1.JPG", "J");
    testkit::write_text(folder / "sub" / "deep.png", "D");
    testkit::write_text(root / "outside.png", "O");
    fs::create_symlink(root / "outside.png", folder / "out.png");
    fs::create_symlink(folder / "a.png", folder / "in.png");
  }

  testkit::TempDir root;
  fs::path folder = root / "images";
};

TEST_F(ReadPicture, NamesAFileDirectlyInTheFolder) {
  struct Case {
    const char* rest;
    std::optional<std::string> bytes;
    std::string type;
  };
  // The rest is percent-decoded, and only its last component, after the last slash, is looked up.
  // That name must be a regular file directly in the folder, reached without leaving it. A plus is
  // not a space and a query stays in the name, while NUL bytes, bad escapes and bytes that are not
  // UTF-8 find nothing.
  const std::vector<Case> cases = {
      {"a.png", "A", "image/png"},
      {"%E5%86%99%E7%9C%9F%201.JPG", "J", "image/jpeg"},  // percent-encoded Japanese name
      {"%E5%86%99%E7%9C%9F+1.JPG", std::nullopt, ""},     // "+" stays a plus
      {"sub/a.png", "A", "image/png"},                    // only the last component counts
      {"..%2F..%2Fimages%2Fa.png", "A", "image/png"},
      {"in.png", "A", "image/png"},  // a link to a file of the folder
      {"", std::nullopt, ""},
      {"..", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"sub", std::nullopt, ""},  // a folder
      {"sub/", std::nullopt, ""},
      {"deep.png", std::nullopt, ""},   // not directly inside
      {"a.png?v=1", std::nullopt, ""},  // a query string is part of the name
      {"missing.png", std::nullopt, ""},
      {"out.png", std::nullopt, ""},  // a link leading outside
      {"..%2Foutside.png", std::nullopt, ""},
      {"a.png%00.jpg", std::nullopt, ""},
      {"%ZZ", std::nullopt, ""},
      {"%FF.png", std::nullopt, ""},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    const auto picture = read_picture(folder, c.rest);
    // Found and not found must agree before the bytes and the type are compared.
    ASSERT_EQ(picture.has_value(), c.bytes.has_value());
    if (!picture) continue;
    EXPECT_EQ(picture->bytes, *c.bytes);
    EXPECT_EQ(picture->content_type, c.type);
  }
}

TEST_F(ReadPicture, MissingFolder_NothingFound) {
  // A folder that does not exist gives no picture rather than an error.
  EXPECT_FALSE(read_picture(root / "nowhere", "a.png"));
}

}  // namespace
