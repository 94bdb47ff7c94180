#pragma once
// File helpers shared by every module, the one place where files are read and written with
// the system's own calls (files_<system>.cpp). Stateless; failures of the file system are
// thrown as std::system_error (they are unexpected), "not there" is a value where the caller
// expects it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel::core {

namespace fs = std::filesystem;

// The whole file as bytes. Throws std::system_error when it cannot be opened or read.
std::string read_file(const fs::path& path);

// The whole file, or nothing when it does not exist. Other failures throw.
std::optional<std::string> read_file_if_exists(const fs::path& path);

// Writes bytes to a new or truncated file and flushes them to disk. Throws on failure.
void write_file_synced(const fs::path& path, std::string_view bytes);

// Replaces `target` atomically and durably: the bytes go to `temporary` (overwritten if left
// over), which is flushed to disk, renamed over `target`, and the folder is flushed. On failure
// the temporary is removed, `target` is untouched, and the error is thrown; once renamed, the
// replacement has happened, and a folder that cannot be flushed is only reported on stderr.
void replace_file(const fs::path& target, const fs::path& temporary, std::string_view bytes);

// What a person should hear about a failure of the disk (no space, a read-only file system,
// writing refused, an I/O error), in Japanese; nothing for any other error.
std::optional<std::string> disk_failure(const std::error_code& ec);

// A file's size and modification time as one reading, to tell whether it changed.
struct FileStamp {
  std::int64_t mtime_ns = 0;
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a file, or nothing when it does not exist. Other failures throw.
std::optional<FileStamp> stamp_of(const fs::path& file);

// Closes a descriptor handed over by another owner; never throws.
void close_descriptor(int fd) noexcept;

// A new, empty folder `<parent>/<prefix><six random characters>` that only this account may
// enter; nothing when it cannot be made.
std::optional<fs::path> make_fresh_folder(const fs::path& parent, std::string_view prefix);

// True when this process may both read and write the file.
bool can_read_and_write(const fs::path& file);

// Flushes a folder's entries (after a rename or a new file) to disk. Throws on failure.
void sync_folder(const fs::path& folder);

}  // namespace vantorel::core
