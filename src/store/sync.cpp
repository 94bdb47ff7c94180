/*
 * Recognises the sync tool's files in the data home: conflict copies named
 * "<stem>.sync-conflict-<8 digits>-<6 digits>-<7 letters or digits><extension>", and temporaries
 * named "<prefix><name>.tmp". It maps a changed path to the world it belongs to, and lists a
 * world's conflict copies and the stray copies in other folders. settled_stamp and read_settled
 * keep looking while a temporary shows that a file is being swapped in, so a read does not fall
 * into the gap between removal and rename. write_ignore_file writes, once, the ignore file that
 * keeps this device's own files from travelling.
 */
#include "store/sync.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace vantorel::store {

namespace {

constexpr std::string_view CONFLICT_MARK = ".sync-conflict-";
// The sync tool's temporaries: "<prefix><name>.tmp".
constexpr std::string_view TEMPORARY_PREFIXES[] = {".syncthing.", "~syncthing~"};
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
// The sync tool removes a file and renames its temporary in its place a few milliseconds apart.
constexpr auto SETTLE_WAIT = std::chrono::milliseconds(250);

bool digits(std::string_view s, std::size_t n) {
  // The unsigned char parameter keeps std::isdigit defined for bytes above 127.
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Looks at a file until it is there or no sync tool is replacing it, for SETTLE_WAIT at most.
template <class Look>
auto settled(const fs::path& file, Look look) -> decltype(look()) {
  const auto deadline = std::chrono::steady_clock::now() + SETTLE_WAIT;
  for (;;) {
    // A present file is returned at once, with no wait.
    if (auto found = look()) return found;
    // The temporary gone: renamed into place since the look above, or there was none.
    if (!being_replaced(file)) return look();
    // If the temporary is still there after the deadline, the file counts as absent.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True when `name` has the form of a conflict copy of some file.
bool looks_like_conflict_copy(std::string_view name) {
  const auto mark = name.find(CONFLICT_MARK);
  if (mark == std::string_view::npos) return false;
  // <YYYYMMDD>-<HHMMSS>-<device>, then the original's extension if it had one
  const auto rest = name.substr(mark + CONFLICT_MARK.size());
  // The 23 characters are 8 digits, '-', 6 digits, '-' and 7 device characters; anything after
  // them must start with '.'.
  if (rest.size() < 23 || rest[8] != '-' || rest[15] != '-' ||
      (rest.size() > 23 && rest[23] != '.'))
    return false;
  const auto device = rest.substr(16, 7);
  return digits(rest.substr(0, 8), 8) && digits(rest.substr(9, 6), 6) &&
         std::all_of(device.begin(), device.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace

bool is_conflict_copy(std::string_view name, std::string_view original) {
  const auto dot = original.rfind('.');
  // Without a dot, the whole name is the stem and the extension is empty.
  const auto stem = original.substr(0, dot);
  const auto extension = dot == std::string_view::npos ? std::string_view() : original.substr(dot);
  // Example: for "w.json" only "w.sync-conflict-" + 23 characters + ".json" passes; the exact size
  // rules out a longer name with the same start and end.
  return looks_like_conflict_copy(name) &&
         name.starts_with(std::string(stem) + std::string(CONFLICT_MARK)) &&
         name.size() == stem.size() + CONFLICT_MARK.size() + 23 + extension.size() &&
         name.ends_with(extension);
}

std::vector<fs::path> conflict_copies(const fs::path& file) {
  std::vector<fs::path> copies;
  const auto original = file.filename().string();
  std::error_code ec;
  // A missing or unreadable folder gives no copies instead of throwing; any iteration error ends
  // the listing.
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (is_conflict_copy(it->path().filename().string(), original) && it->is_regular_file(ec))
      copies.push_back(it->path());
  // Sorted by full path, so copies are taken in the same order each time.
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::optional<std::string> world_of(const Worlds& worlds, const fs::path& changed) {
  const auto name = changed.filename().string();
  const auto folder = changed.parent_path();
  // The main world's file lies in the home folder itself, and its conflict copies also map to
  // "main".
  if (folder == worlds.home()) {
    const auto main = worlds.main_file().filename().string();
    if (name == main || is_conflict_copy(name, main)) return "main";
    return std::nullopt;
  }
  if (folder != worlds.worlds_folder() || !name.ends_with(layout::WORLD_EXTENSION))
    return std::nullopt;
  const auto mark = name.find(CONFLICT_MARK);
  // For a conflict copy, the id is everything before the mark; otherwise the world extension is
  // cut off.
  auto id = mark != std::string::npos && looks_like_conflict_copy(name)
                ? name.substr(0, mark)
                : name.substr(0, name.size() - layout::WORLD_EXTENSION.size());
  // A file named "main" in the worlds folder is not the main world, whose file lies in the home
  // folder.
  if (!is_world_id(id) || id == "main") return std::nullopt;
  return id;
}

std::vector<std::string> other_conflict_copies(const fs::path& home) {
  std::vector<std::string> copies;
  for (const auto& folder : {layout::images(home), layout::past_exams(home), layout::trash(home)}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (looks_like_conflict_copy(it->path().filename().string()))
        copies.push_back(fs::relative(it->path(), home, ec).generic_string());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

bool being_replaced(const fs::path& file) {
  const auto name = file.filename().string();
  std::error_code ec;
  return std::any_of(
      std::begin(TEMPORARY_PREFIXES), std::end(TEMPORARY_PREFIXES), [&](std::string_view prefix) {
        // Both prefixes are tried; an error from fs::exists counts as no temporary.
        return fs::exists(
            file.parent_path() / (std::string(prefix) + name + std::string(TEMPORARY_SUFFIX)), ec);
      });
}

std::vector<std::string> names_being_replaced(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    for (const auto prefix : TEMPORARY_PREFIXES)
      if (name.size() > prefix.size() + TEMPORARY_SUFFIX.size() && name.starts_with(prefix) &&
          name.ends_with(TEMPORARY_SUFFIX))
        names.push_back(
            name.substr(prefix.size(), name.size() - prefix.size() - TEMPORARY_SUFFIX.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<core::FileStamp> settled_stamp(const fs::path& file) {
  return settled(file, [&] { return core::stamp_of(file); });
}

std::optional<std::string> read_settled(const fs::path& file) {
  return settled(file, [&] { return core::read_file_if_exists(file); });
}

std::string ignore_text() {
  using namespace layout;
  const auto root = [](std::string_view name) { return "/" + std::string(name); };
  const auto any = [](std::string_view ending) { return "*" + std::string(ending); };
  std::string text =
      "// Vantorel: what stays on this device; worlds, pictures, past exams and the trash travel.\n"
      "// To share the backups too, remove the line " +
      root(BACKUPS) + ".\n";
  // A leading "/" ties a name to the top of the shared folder, and "*<ending>" matches at any
  // depth.
  for (const auto& line : {root(LOCK), any(TEMPORARY_EXTENSION),
                           any(std::string(WORLD_EXTENSION) + std::string(SHORT_TERM_EXTENSION)),
                           root(LINK_CACHE), root(DEVICE), root(EXPORTS), root(BACKUPS)})
    text += line + "\n";
  return text;
}

void write_ignore_file(const fs::path& home) {
  const auto file = layout::sync_ignore(home);
  // An existing ignore file is left as it is, so changes made to it stay; a new one is put in
  // place through its part file.
  if (fs::exists(file)) return;
  core::replace_file(file, layout::part_of(file), ignore_text());
}

}  // namespace vantorel::store
