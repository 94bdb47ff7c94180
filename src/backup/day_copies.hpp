#pragma once
// Day copies: one gzip copy of a world file per local calendar day, kept for 30 days, and the
// compaction of day copies left uncompressed. Stateless; the caller serialises day copies
// (they run under the save lock), compaction may run beside them.

#include "backup/gzip.hpp"

#include <ctime>
#include <filesystem>
#include <string_view>

namespace vantorel::backup {

namespace fs = std::filesystem;

// True when `name` is a day copy of the prefix: "<prefix>-<YYYY-MM-DD>.json", perhaps with ".gz",
// of a real calendar date.
bool is_day_copy_of(std::string_view name, std::string_view prefix);

// Takes today's copy of `world_file` as `<prefix>-<YYYY-MM-DD>.json.gz` in `folder` unless that
// day has a copy already (compressed or not), then sweeps every copy in the folder dated more
// than 30 days before today. Nothing happens when the world file does not exist. File-system
// failures are thrown before the world file is touched.
void daily_backup(const fs::path& world_file, std::string_view prefix, const fs::path& folder,
                  std::time_t now);

// Compresses every `*.json` file in the folder (links are left alone) that has no `.json.gz`
// twin, verifying the compressed bytes read back before the uncompressed file is removed; a
// mismatch keeps it. A file that fails is reported on standard error and the others go on.
// `compress` is the compressor (replaceable so that tests can make a faulty one).
using Compressor = std::string (*)(std::string_view);
void compact_day_copies(const fs::path& folder, Compressor compress = gzip_compress);

}  // namespace vantorel::backup
