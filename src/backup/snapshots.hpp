#pragma once
// Start-up snapshots: at each start every world file is put into a dated folder under
// `バックアップ/起動ごと`, as a hard link to the previous snapshot's file when the bytes are
// equal; the last 10 snapshots stay. Stateless. Snapshot files are never written in place:
// they are created, replaced by a rename or deleted, so a change never reaches the other
// snapshots sharing the file. startup_backup runs before serving; the sharing pass may run
// beside requests, which never touch snapshots.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vantorel::backup {

namespace fs = std::filesystem;

// Snapshots kept by startup_backup.
inline constexpr std::size_t SNAPSHOTS_KEPT = 10;

// Makes `link` a hard link to `target`; sets `ec` when it cannot (replaceable so that tests can
// act as a file system without hard links).
using Linker = void (*)(const fs::path& target, const fs::path& link, std::error_code& ec);
void hard_link(const fs::path& target, const fs::path& link, std::error_code& ec);

// Snapshots `data.json` and `worlds/*.json` into a new folder named by the local time of `now`
// (YYYYMMDD-hhmmss; "-2", "-3", ... when that name is taken), linking files equal to the
// previous snapshot's and copying the others with their times and permissions; a link that
// fails becomes a copy. A copy goes to a temporary name renamed when complete, so every file in
// a snapshot is whole. Then removes all but the last `keep` snapshots (failures ignored).
// Returns the new folder, or nothing when there was no world file. When a folder or a copy
// cannot be made, the other files are still taken, a snapshot left without any file is
// removed, and the first error is thrown.
std::optional<fs::path> startup_backup(const fs::path& home, std::time_t now,
                                       std::size_t keep = SNAPSHOTS_KEPT, Linker link = hard_link);

// The sharing pass: for each pair of consecutive snapshots, oldest first, every `*.json` of the
// newer one that is byte-equal to the same place in the older one (and not the same file yet)
// is replaced by a link to it: linked under the `.lnk` name (a leftover one is removed first),
// then renamed over the file. A file that fails is reported on standard error and left as it
// was; the others go on.
void share_snapshots(const fs::path& folder, Linker link = hard_link);

// The backup housekeeping of a start: compaction of the day copies, then the sharing pass.
void tidy_backups(const fs::path& home);

// True when two files hold the same bytes (sizes first, then contents). Throws when a file
// cannot be read.
bool same_bytes(const fs::path& a, const fs::path& b);

}  // namespace vantorel::backup
