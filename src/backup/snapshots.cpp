#include "backup/snapshots.hpp"

#include "backup/day_copies.hpp"
#include "core/layout.hpp"
#include "core/time.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::backup {

namespace {

// A world file and its place inside a snapshot.
struct Member {
  fs::path source;
  fs::path place;
};

bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// `data.json`, then `worlds/*.json` by file name.
std::vector<Member> world_files(const fs::path& home) {
  std::vector<Member> members;
  const auto main = layout::world_place("main");
  if (is_plain_file(home / main)) members.push_back({home / main, main});
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(layout::worlds(home), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.ends_with(layout::WORLD_EXTENSION) && it->is_regular_file()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names)
    members.push_back({layout::worlds(home) / name, fs::path(layout::WORLDS) / name});
  return members;
}

// The snapshot folders, by name.
std::vector<fs::path> snapshots(const fs::path& folder) {
  std::vector<fs::path> list;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory()) list.push_back(it->path());
  std::sort(list.begin(), list.end());
  return list;
}

// A folder that did not exist before: the stamp, or the stamp with "-2", "-3", ... when an
// earlier start in the same second made it, whose files must not be written into.
fs::path fresh_snapshot(const fs::path& folder, std::time_t now) {
  fs::create_directories(folder);
  const auto stamp = core::format_local(now, "%Y%m%d-%H%M%S");
  fs::path path = folder / stamp;
  for (int n = 2; !fs::create_directory(path); ++n)
    path = folder / (stamp + "-" + std::to_string(n));
  std::error_code ec;
  fs::create_directory(layout::worlds(path), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(path, ignored);
    throw fs::filesystem_error("cannot make the snapshot folder", layout::worlds(path), ec);
  }
  return path;
}

// Copies under a temporary name that is renamed when the copy is complete, so a snapshot never
// holds a part of a file (a full disk stops a copy midway). On failure the temporary is removed
// and the error thrown.
void copy_keeping_time(const fs::path& from, const fs::path& to) {
  const fs::path temporary = layout::part_of(to);
  try {
    fs::copy_file(from, temporary,
                  fs::copy_options::overwrite_existing);  // permission bits come along
    fs::last_write_time(temporary, fs::last_write_time(from));
    fs::rename(temporary, to);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

// Puts one world file into the snapshot: a link to the previous snapshot's equal file, else a
// copy.
void take(const Member& m, const fs::path& snapshot, const std::optional<fs::path>& previous,
          Linker link) {
  const auto target = snapshot / m.place;
  if (previous && is_plain_file(*previous / m.place) && same_bytes(*previous / m.place, m.source)) {
    std::error_code ec;
    link(*previous / m.place, target, ec);
    if (!ec) return;  // no hard links here (e.g. exFAT): a copy keeps the snapshot whole
  }
  copy_keeping_time(m.source, target);
}

// True when nothing but empty folders is below `folder` (false when that cannot be told).
bool holds_no_file(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory()) return false;
  return !ec;
}

void drop_oldest(const fs::path& folder, std::size_t keep) {
  const auto list = snapshots(folder);
  for (std::size_t i = 0; i + keep < list.size(); ++i) {
    std::error_code ignored;  // what cannot be removed now goes with a later start
    fs::remove_all(list[i], ignored);
  }
}

// Every regular `*.json` below a snapshot, collected before anything in it is renamed.
std::vector<fs::path> json_below(const fs::path& snapshot) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(snapshot, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == layout::WORLD_EXTENSION && is_plain_file(it->path()))
      files.push_back(it->path());
  return files;
}

// Replaces `file` by a link to its equal `partner`; the rename makes the swap atomic, so `file`
// is never missing or changed.
void share_one(const fs::path& partner, const fs::path& file, Linker link) {
  if (!is_plain_file(partner) || fs::equivalent(partner, file) || !same_bytes(partner, file))
    return;
  const auto temporary = fs::path(file).replace_extension(layout::SHARING_EXTENSION);
  if (fs::exists(fs::symlink_status(temporary))) fs::remove(temporary);  // left by a broken pass
  std::error_code ec;
  link(partner, temporary, ec);
  if (ec) throw fs::filesystem_error("cannot link", partner, temporary, ec);
  fs::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw fs::filesystem_error("cannot rename", temporary, file, ec);
  }
}

void share_pair(const fs::path& older, const fs::path& newer, Linker link) {
  for (const auto& file : json_below(newer)) {
    try {
      share_one(older / file.lexically_relative(newer), file, link);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Vantorel: %s not shared: %s\n", file.c_str(), e.what());
    }
  }
}

}  // namespace

void hard_link(const fs::path& target, const fs::path& link, std::error_code& ec) {
  fs::create_hard_link(target, link, ec);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb)
    throw fs::filesystem_error("cannot open", a, b, std::make_error_code(std::errc::io_error));
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  if (fa.bad() || fb.bad())
    throw fs::filesystem_error("cannot read", a, b, std::make_error_code(std::errc::io_error));
  return fa.eof() && fb.eof();
}

std::optional<fs::path> startup_backup(const fs::path& home, std::time_t now, std::size_t keep,
                                       Linker link) {
  const auto members = world_files(home);
  if (members.empty()) return std::nullopt;
  const auto folder = layout::snapshots(home);
  const auto earlier = snapshots(folder);
  const std::optional<fs::path> previous =
      earlier.empty() ? std::nullopt : std::optional(earlier.back());
  const auto snapshot = fresh_snapshot(folder, now);
  std::exception_ptr failure;
  for (const auto& m : members) {
    try {
      take(m, snapshot, previous, link);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure && holds_no_file(snapshot)) {
    std::error_code ignored;
    fs::remove_all(snapshot, ignored);
  }
  if (failure) std::rethrow_exception(failure);
  drop_oldest(folder, keep);
  return snapshot;
}

void share_snapshots(const fs::path& folder, Linker link) {
  const auto list = snapshots(folder);
  for (std::size_t i = 1; i < list.size(); ++i) share_pair(list[i - 1], list[i], link);
}

void tidy_backups(const fs::path& home) {
  compact_day_copies(layout::backups(home));
  share_snapshots(layout::snapshots(home));
}

}  // namespace vantorel::backup
