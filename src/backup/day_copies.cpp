/*
 * Keeps one gzip copy of a world file for each local calendar day and turns plain day copies into
 * gzip ones. daily_backup names today's copy from the local clock, writes it only when neither its
 * compressed nor its plain name exists, then calls sweep, which reads each file's date back
 * through date_in_name and deletes old ones. is_day_copy_of reuses that date parser to recognise
 * one prefix's copies. compact_day_copies writes each compressed twin to a temporary, reads it
 * back and compares it before the plain file goes.
 */
#include "backup/day_copies.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace vantorel::backup {

namespace {

using namespace std::chrono;

bool is_digits(std::string_view s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The date directly before a `.json` or `.json.gz` ending, when it is a real calendar date.
std::optional<sys_days> date_in_name(std::string_view name) {
  // Strips `.gz` first and then the world extension, so only names ending in `<date>.json` or
  // `<date>.json.gz` reach the date test. The last ten characters must be digits in a 4-2-2
  // pattern with dashes, and year_month_day::ok() then rejects a month 13 or a day 31 in a 30-day
  // month.
  if (name.ends_with(layout::COMPRESSED_EXTENSION))
    name.remove_suffix(layout::COMPRESSED_EXTENSION.size());
  if (!name.ends_with(layout::WORLD_EXTENSION)) return std::nullopt;
  name.remove_suffix(layout::WORLD_EXTENSION.size());
  if (name.size() < 10) return std::nullopt;
  const auto d = name.substr(name.size() - 10);
  if (d[4] != '-' || d[7] != '-' || !is_digits(d.substr(0, 4)) || !is_digits(d.substr(5, 2)) ||
      !is_digits(d.substr(8, 2)))
    return std::nullopt;
  const auto number = [&](std::size_t pos, std::size_t len) {
    return std::stoi(std::string(d.substr(pos, len)));
  };
  const year_month_day ymd{year(number(0, 4)), month(number(5, 2)), day(number(8, 2))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

// tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
sys_days local_today(std::time_t now) {
  const std::tm tm = core::local_time(now);
  return sys_days(year_month_day{year(tm.tm_year + 1900), month(tm.tm_mon + 1), day(tm.tm_mday)});
}

// Looks at every regular file in the folder, whatever its prefix; a file dated 31 or more days
// before today is removed, and one dated exactly 30 days back stays.
void sweep(const fs::path& folder, std::time_t now) {
  const auto today = local_today(now);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto date = date_in_name(entry.path().filename().string());
    if (date && (today - *date).count() > 30) fs::remove(entry.path());
  }
}

}  // namespace

// The length test leaves room for exactly the ten date characters and the extension after the '-',
// so `<prefix>-x<date>.json` is refused even though date_in_name alone would accept its date part.
bool is_day_copy_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.substr(prefix.size(), 1) != "-") return false;
  auto dated = name.substr(prefix.size() + 1);
  if (dated.ends_with(layout::COMPRESSED_EXTENSION))
    dated.remove_suffix(layout::COMPRESSED_EXTENSION.size());
  return dated.size() == std::string_view("YYYY-MM-DD").size() + layout::WORLD_EXTENSION.size() &&
         date_in_name(dated).has_value();
}

void daily_backup(const fs::path& world_file, std::string_view prefix, const fs::path& folder,
                  std::time_t now) {
  if (!fs::exists(world_file)) return;
  fs::create_directories(folder);
  const auto plain = folder / layout::day_copy_name(prefix, core::format_local(now, "%Y-%m-%d"));
  const auto compressed = fs::path(plain.string() + std::string(layout::COMPRESSED_EXTENSION));
  // An uncompressed copy of today, still waiting for compaction, also counts as today's copy, so
  // no second one is written beside it.
  if (!fs::exists(compressed) && !fs::exists(plain))
    core::replace_file(compressed, layout::part_of(plain),
                       gzip_compress(core::read_file(world_file)));
  // Runs even when today's copy already existed.
  sweep(folder, now);
}

void compact_day_copies(const fs::path& folder, Compressor compress) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto& plain = entry.path();
    // Only our own files: a link's target is not taken in as a day copy (nor is a link that
    // cannot be followed looked at).
    std::error_code type_ec;
    // An entry whose type cannot be read sets type_ec, and is_regular_file then returns false, so
    // that entry is skipped.
    if (entry.is_symlink(type_ec) || !entry.is_regular_file(type_ec) ||
        plain.extension() != layout::WORLD_EXTENSION)
      continue;
    const fs::path compressed = plain.string() + std::string(layout::COMPRESSED_EXTENSION);
    const fs::path temporary = layout::part_of(plain);
    try {
      if (fs::exists(compressed)) continue;
      const auto bytes = core::read_file(plain);
      core::write_file_synced(temporary, compress(bytes));
      // Decompressing the written temporary and comparing it with the original catches a
      // compressor that produced wrong output before anything is lost.
      if (gzip_decompress(core::read_file(temporary)) != bytes) {
        fs::remove(temporary);
        std::fprintf(stderr, "Vantorel: %s kept uncompressed: its copy did not read back equal\n",
                     plain.c_str());
        continue;
      }
      // The order is rename, folder sync, then removal, so the plain file goes only after the
      // compressed name is in place.
      fs::rename(temporary, compressed);
      core::sync_folder(folder);
      fs::remove(plain);
    } catch (const std::exception& e) {
      // Uses the error_code overload so that this cleanup cannot throw out of the handler.
      fs::remove(temporary, ec);
      std::fprintf(stderr, "Vantorel: compacting %s failed: %s\n", plain.c_str(), e.what());
    }
  }
}

}  // namespace vantorel::backup
