/*
 * Writes and reads backup ZIP files with libzip. Archive owns one archive being written: world
 * files are copied into memory as they are added, images are only named and read when close()
 * writes the file, and an archive left unclosed is discarded. write_archive fills it with worlds,
 * then images, and writes fixed empty-archive bytes when nothing was added. export_backup and
 * offsite_backup choose the file names, and offsite_backup also writes under a temporary name and
 * prunes old automatic archives; read_member reads one member up to a size limit.
 */
#include "backup/archives.hpp"

#include "backup/gzip.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::backup {

namespace {

// What a ZIP file with no members is: the end-of-central-directory record alone. libzip
// writes no file at all for an empty archive.
constexpr char EMPTY_ZIP[22] = {'P', 'K', 5, 6};

// Owns an open archive; one that was not closed is discarded.
class Archive {
 public:
  // ZIP_TRUNCATE makes an existing file at the path start over empty; on failure, libzip's numeric
  // error code is turned into its message for the exception.
  explicit Archive(const fs::path& path) {
    int err = 0;
    zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip_) {
      zip_error_t e;
      zip_error_init_with_code(&e, err);
      const std::string text = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw std::runtime_error("cannot create " + path.string() + ": " + text);
    }
  }
  // An archive never closed, for example after an exception part-way, is dropped without writing
  // its changes.
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // A member from bytes read now, so that it is one whole version of the file.
  void add_bytes(const std::string& name, const std::string& bytes, std::time_t mtime) {
    // At least one byte is allocated so that an empty file still has a buffer; the last argument
    // to zip_source_buffer hands the copy to libzip, which frees it with the source.
    void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(zip_, copy, bytes.size(), 1);
    if (!source) {
      // No source was made, so the copy is still this code's to free.
      std::free(copy);
      fail("cannot add " + name);
    }
    add(name, source, mtime);
  }

  // A member read from the file when the archive is closed (pictures can be large).
  void add_file(const std::string& name, const fs::path& file, std::time_t mtime) {
    // Length -1 means to the end of the file; the file is read only when close() writes the
    // archive, so it must still be readable then.
    zip_source_t* source = zip_source_file(zip_, file.c_str(), 0, -1);
    if (!source) fail("cannot add " + name);
    add(name, source, mtime);
  }

  bool empty() const { return zip_get_num_entries(zip_, 0) == 0; }

  void close() {
    // On success zip_close frees the handle, and clearing zip_ stops the destructor from
    // discarding it; on failure the handle remains and the destructor discards it.
    if (zip_close(zip_) != 0) fail("cannot write the archive");
    zip_ = nullptr;
  }

 private:
  void add(const std::string& name, zip_source_t* source, std::time_t mtime) {
    // If the add fails, the source still belongs to this code and is freed here; once added,
    // libzip owns it.
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add " + name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(zip_, i, mtime, 0) != 0)
      fail("cannot set up " + name);
  }

  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + zip_strerror(zip_));
  }

  zip_t* zip_ = nullptr;
};

// Converts the file clock to the system clock and then to time_t, which drops fractions of a
// second.
std::time_t mtime_of(const fs::path& file) {
  using namespace std::chrono;
  return system_clock::to_time_t(
      time_point_cast<system_clock::duration>(file_clock::to_sys(fs::last_write_time(file))));
}

// Keeps only regular files with the world extension, sorted by name so the archive's order does
// not follow the directory's; an unreadable folder gives an empty list.
std::vector<std::string> sorted_json_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.ends_with(layout::WORLD_EXTENSION) && it->is_regular_file()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The main world comes first, then the worlds folder in name order; each is read whole right away,
// so its member is one version of the file.
int add_worlds(Archive& zip, const fs::path& home) {
  int count = 0;
  const auto add = [&](const std::string& name, const fs::path& file) {
    const auto bytes = core::read_file(file);
    zip.add_bytes(name, bytes, mtime_of(file));
    ++count;
  };
  const auto main = home / layout::world_place("main");
  if (fs::is_regular_file(main)) add(layout::world_place("main").generic_string(), main);
  for (const auto& name : sorted_json_names(layout::worlds(home)))
    add((fs::path(layout::WORLDS) / name).generic_string(), layout::worlds(home) / name);
  return count;
}

// A missing images folder adds nothing; subfolders and other non-regular entries are skipped.
void add_images(Archive& zip, const fs::path& home) {
  std::error_code ec;
  for (fs::directory_iterator it(layout::images(home), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    zip.add_file((fs::path(layout::IMAGES) / it->path().filename()).generic_string(), it->path(),
                 mtime_of(it->path()));
  }
}

// Names share a prefix followed by YYYY-MM-DD, so sorted paths run oldest first: with 16 archives
// and keep 14, i takes 0 and 1 and the two oldest go; when keep is at least the count, nothing is
// removed.
void drop_old_automatic(const fs::path& outbox, std::size_t keep) {
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(outbox)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(layout::AUTOMATIC_ARCHIVE_PREFIX) &&
        name.ends_with(layout::ARCHIVE_EXTENSION) && entry.is_regular_file())
      archives.push_back(entry.path());
  }
  std::sort(archives.begin(), archives.end());
  for (std::size_t i = 0; i + keep < archives.size(); ++i) fs::remove(archives[i]);
}

// An archive open for reading; closed at the end of its scope.
class ArchiveReader {
 public:
  explicit ArchiveReader(const fs::path& path) {
    int err = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!zip_) throw std::runtime_error("cannot read " + path.string());
  }
  ~ArchiveReader() { zip_discard(zip_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  zip_t* get() const { return zip_; }

 private:
  zip_t* zip_;
};

// Closes a member opened for reading.
struct MemberCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::optional<ArchiveMember> read_member(const fs::path& archive, const std::string& name,
                                         std::size_t limit) {
  const ArchiveReader zip(archive);
  // Flags 0: the full member name must match exactly, case included.
  const zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw std::runtime_error("cannot read " + name + " in " + archive.string());
  // A declared size over the limit is refused before any byte is read; since the size may be
  // absent or wrong, the loop checks the bytes actually read as well.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit)
    throw TooLarge(name + " declares " + std::to_string(st.size) + " bytes");
  const std::unique_ptr<zip_file_t, MemberCloser> file(
      zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) throw std::runtime_error("cannot open " + name + " in " + archive.string());
  ArchiveMember member;
  member.time = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
  char buf[1 << 16];
  // Reads 64 KiB pieces until zip_fread returns 0; with limit 100000, a second full piece would
  // make 131072 bytes, so it is refused before being kept.
  for (zip_int64_t n; (n = zip_fread(file.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) throw std::runtime_error("damaged " + name + " in " + archive.string());
    if (member.bytes.size() + static_cast<std::size_t>(n) > limit)
      throw TooLarge(name + " is larger than declared");
    member.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return member;
}

int write_archive(const fs::path& home, const fs::path& to) {
  Archive zip(to);
  const int worlds = add_worlds(zip, home);
  add_images(zip, home);
  // libzip would write no file for an empty archive, so the fixed bytes are written directly and
  // the unclosed handle is discarded by the destructor.
  if (zip.empty()) {
    core::write_file_synced(to, std::string_view(EMPTY_ZIP, sizeof EMPTY_ZIP));
    return worlds;
  }
  zip.close();
  return worlds;
}

ArchiveMade export_backup(const fs::path& home, const fs::path& outbox, std::time_t now) {
  fs::create_directories(outbox);
  // Named by local minute, so a second request in the same minute writes the same path and
  // replaces the first.
  const auto path =
      outbox / (std::string(layout::ARCHIVE_PREFIX) + core::format_local(now, "%Y%m%d-%H%M") +
                std::string(layout::ARCHIVE_EXTENSION));
  const int worlds = write_archive(home, path);
  return {path, worlds};
}

std::optional<fs::path> offsite_backup(const fs::path& home, const fs::path& outbox, bool demo,
                                       std::time_t now, std::size_t keep) {
  if (demo) return std::nullopt;
  fs::create_directories(outbox);
  const auto stem =
      std::string(layout::AUTOMATIC_ARCHIVE_PREFIX) + core::format_local(now, "%Y-%m-%d");
  const auto path = outbox / (stem + std::string(layout::ARCHIVE_EXTENSION));
  // An existing archive for today means nothing is made and nothing is pruned, so there is at most
  // one automatic archive per day.
  if (fs::exists(path)) return std::nullopt;
  // Writing under a temporary name and renaming afterwards means a failed write never leaves a
  // partial file under the .zip name.
  const auto temporary = layout::part_of(outbox / stem);
  write_archive(home, temporary);
  fs::rename(temporary, path);
  drop_old_automatic(outbox, keep);
  return path;
}

}  // namespace vantorel::backup
