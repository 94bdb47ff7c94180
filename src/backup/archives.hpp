#pragma once
// Backup archives: ZIP files of every world file and pasted image, written to the archive
// folder outside the data home, on request (`Vantorel-<YYYYMMDD-hhmm>.zip`) or automatically
// once per day (`Vantorel-自動-<YYYY-MM-DD>.zip`, the last 14 kept). Stateless; no lock is
// taken, since world files are only ever replaced whole and each is read whole.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::backup {

namespace fs = std::filesystem;

// Automatic archives kept by offsite_backup.
inline constexpr std::size_t ARCHIVES_KEPT = 14;

// One member of an archive: its bytes and its modification time.
struct ArchiveMember {
  std::string bytes;
  std::time_t time = 0;
};

// The member `name` of the ZIP file `archive`, or nothing when it has no such member. Throws
// TooLarge when the member declares, or turns out to hold, more than `limit` bytes (nothing
// beyond the limit is read), and std::runtime_error when the archive cannot be read.
std::optional<ArchiveMember> read_member(const fs::path& archive, const std::string& name,
                                         std::size_t limit);

struct ArchiveMade {
  fs::path path;
  int worlds = 0;  // world files in it (data.json included)
};

// Writes the archive of `home` to `to`: `data.json`, `worlds/*.json` by file name, then every
// file directly in `images` in the folder's order, deflated at level 6, each with its file's
// modification time. Returns the number of world files. Throws on any failure.
int write_archive(const fs::path& home, const fs::path& to);

// The archive on request: `Vantorel-<YYYYMMDD-hhmm>.zip` (local time of `now`) in `outbox`,
// created with missing parents; an archive of the same minute is replaced. Throws on failure.
ArchiveMade export_backup(const fs::path& home, const fs::path& outbox, std::time_t now);

// The automatic archive, unless `demo` is set or today's exists: written as
// `Vantorel-自動-<date>.tmp`, renamed to `.zip`, then all but the last `keep` automatic
// archives are removed. Returns the new archive's path, or nothing when none was made. Throws
// on failure, leaving at most the temporary file.
std::optional<fs::path> offsite_backup(const fs::path& home, const fs::path& outbox, bool demo,
                                       std::time_t now, std::size_t keep = ARCHIVES_KEPT);

}  // namespace vantorel::backup
