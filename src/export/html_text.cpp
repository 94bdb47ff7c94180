#include "export/html_text.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cstdint>

namespace vantorel::export_ {

namespace {

constexpr std::size_t LONGEST_NAME = 32;

// Browsers read these numeric references as windows-1252, not as C1 controls.
constexpr char32_t WINDOWS_1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char32_t numeric_character(std::uint32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F) return WINDOWS_1252[value - 0x80];
  return value;
}

// A numeric reference starting at s[pos] == '&' (followed by '#'): appends its character and
// returns the bytes it took, or 0 when no digits follow (then it is plain text).
std::size_t numeric_reference(std::string_view s, std::size_t pos, std::string& out) {
  std::size_t i = pos + 2;
  const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint32_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? hex_value(s[i]) : (is_ascii_digit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) break;
    // Past U+10FFFF the exact value no longer matters; stop it from wrapping round.
    value =
        std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
  }
  if (i == digits_start) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  core::append_utf8(out, numeric_character(value));
  return i - pos;
}

// The longest name of the table that `s` begins with, or nullptr.
const NamedReference* longest_name(std::string_view s) {
  const auto table = named_references();
  for (std::size_t n = std::min(s.size(), LONGEST_NAME); n > 0; --n) {
    const auto prefix = s.substr(0, n);
    const auto it =
        std::lower_bound(table.begin(), table.end(), prefix,
                         [](const NamedReference& r, std::string_view p) { return r.name < p; });
    if (it != table.end() && it->name == prefix) return &*it;
  }
  return nullptr;
}

}  // namespace

std::string decode_html_references(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto amp = s.find('&', pos);
    out.append(s.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
    if (amp == std::string_view::npos) break;
    pos = amp;
    if (pos + 1 < s.size() && s[pos + 1] == '#') {
      if (const std::size_t taken = numeric_reference(s, pos, out)) {
        pos += taken;
        continue;
      }
    } else if (const auto* ref = longest_name(s.substr(pos + 1))) {
      out.append(ref->text);
      pos += 1 + ref->name.size();
      continue;
    }
    out.push_back('&');
    ++pos;
  }
  return out;
}

}  // namespace vantorel::export_
