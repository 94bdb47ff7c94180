/*
 * Builds paths inside the data home from the names declared in layout.hpp, without touching the
 * file system. World files and day copies treat the id "main" specially, and the per-device files
 * sit two folders deep under the device folder, with the world id as the file name.
 */
#include "core/layout.hpp"

namespace vantorel::layout {

// Only the exact id "main" maps to the main file; any other id, even an empty one, is joined under
// the worlds folder.
fs::path world_place(std::string_view id) {
  if (id == "main") return fs::path(MAIN_WORLD);
  return fs::path(WORLDS) / (std::string(id) + std::string(WORLD_EXTENSION));
}

// For example, the prefix "data" and a date d give "data-" + d + ".json".
std::string day_copy_name(std::string_view prefix, std::string_view date) {
  return std::string(prefix) + "-" + std::string(date) + std::string(WORLD_EXTENSION);
}

std::string day_copy_prefix(std::string_view id) {
  return std::string(id == "main" ? MAIN_DAY_COPY_PREFIX : id);
}

// replace_extension swaps only the last extension, so "data.json" gives "data.tmp"; a name with no
// extension gets ".tmp" added.
fs::path temporary_of(const fs::path& file) {
  return fs::path(file).replace_extension(TEMPORARY_EXTENSION);
}
// The suffix is added, not swapped, so "data.json" gives "data.json.bak".
fs::path short_term_copy_of(const fs::path& file) {
  return file.string() + std::string(SHORT_TERM_EXTENSION);
}
// "linkcache.json" gives "linkcache.json.tmp", which keeps the original extension.
fs::path part_of(const fs::path& file) {
  return file.string() + std::string(TEMPORARY_EXTENSION);
}

fs::path worlds(const fs::path& home) {
  return home / fs::path(WORLDS);
}
fs::path trash(const fs::path& home) {
  return home / fs::path(TRASH);
}
fs::path backups(const fs::path& home) {
  return home / fs::path(BACKUPS);
}
fs::path snapshots(const fs::path& home) {
  return backups(home) / fs::path(SNAPSHOTS);
}
fs::path images(const fs::path& home) {
  return home / fs::path(IMAGES);
}
fs::path attachments(const fs::path& home) {
  return home / fs::path(ATTACHMENTS);
}
fs::path exports(const fs::path& home) {
  return home / fs::path(EXPORTS);
}
fs::path reports(const fs::path& home) {
  return exports(home) / fs::path(REPORTS);
}
fs::path past_exams(const fs::path& home) {
  return home / fs::path(PAST_EXAMS);
}
fs::path link_cache(const fs::path& home) {
  return home / fs::path(LINK_CACHE);
}
fs::path lock(const fs::path& home) {
  return home / fs::path(LOCK);
}
fs::path device(const fs::path& home) {
  return home / fs::path(DEVICE);
}
fs::path device_base(const fs::path& home, std::string_view id) {
  return device(home) / fs::path(DEVICE_BASES) / (std::string(id) + std::string(WORLD_EXTENSION));
}
fs::path device_held(const fs::path& home, std::string_view id) {
  return device(home) / fs::path(DEVICE_HELD) / (std::string(id) + std::string(WORLD_EXTENSION));
}
fs::path device_last(const fs::path& home, std::string_view id) {
  return device(home) / fs::path(DEVICE_LAST) / (std::string(id) + std::string(WORLD_EXTENSION));
}
// The revision file is the bare id with no extension, unlike the other device files.
fs::path device_revision(const fs::path& home, std::string_view id) {
  return device(home) / fs::path(DEVICE_REVISIONS) / std::string(id);
}
fs::path merged_copies(const fs::path& home) {
  return backups(home) / fs::path(MERGED_COPIES);
}
fs::path unreadable_kept(const fs::path& home) {
  return backups(home) / fs::path(UNREADABLE_KEPT);
}
fs::path sync_ignore(const fs::path& home) {
  return home / fs::path(SYNC_IGNORE);
}

}  // namespace vantorel::layout
