#pragma once
// Living with a sync tool that keeps the data home in step across devices (Syncthing): its
// names for files in transit and for conflict copies, and the ignore file that keeps each
// device's own files at home. Plain functions over the file system, safe on any thread.

#include "core/files.hpp"
#include "store/world.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

namespace fs = std::filesystem;

// True when `name` is the sync tool's conflict copy of a file named `original`:
// "<stem>.sync-conflict-<YYYYMMDD>-<HHMMSS>-<7 letters or digits><extension>".
bool is_conflict_copy(std::string_view name, std::string_view original);

// The conflict copies lying beside `file`, by name.
std::vector<fs::path> conflict_copies(const fs::path& file);

// The world a changed file belongs to: the world file itself or a conflict copy of it; nothing
// for any other file.
std::optional<std::string> world_of(const Worlds& worlds, const fs::path& changed);

// The conflict copies of pictures, past exams and worlds in the trash, as paths relative to
// the data home, by path: kept beside their originals, for the person to look at.
std::vector<std::string> other_conflict_copies(const fs::path& home);

// True while the sync tool is putting a new version of `file` in place: its temporary
// (".syncthing.<name>.tmp", or "~syncthing~<name>.tmp" on Windows) lies beside it.
bool being_replaced(const fs::path& file);

// The names of the files in `folder` that the sync tool is replacing now (their temporaries lie
// there), by name.
std::vector<std::string> names_being_replaced(const fs::path& folder);

// The stamp of a file; while a sync tool is putting a new version in place (it removes the old
// file just before renaming its temporary), waits a quarter of a second at most. Nothing when the
// file does not exist.
std::optional<core::FileStamp> settled_stamp(const fs::path& file);

// The bytes of a file read as settled_stamp waits; nothing when it does not exist.
std::optional<std::string> read_settled(const fs::path& file);

// The ignore file's text: what stays on this device (the lock, temporaries, short-term copies,
// the link-preview cache, this device's bases, exports and backups).
std::string ignore_text();

// Writes the ignore file into the data home when it has none; an existing one is left alone.
void write_ignore_file(const fs::path& home);

}  // namespace vantorel::store
