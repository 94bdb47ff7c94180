#include "store/history.hpp"

#include "backup/archives.hpp"
#include "backup/day_copies.hpp"
#include "backup/gzip.hpp"
#include "backup/snapshots.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "store/world.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <iomanip>
#include <sstream>

namespace vantorel::store {

namespace {

// A kept state before it is read: `read` gives the world's text in it (and the time it
// carries, 0 when none), or nothing when the place turns out not to hold this world.
struct Held {
  std::string text;
  std::time_t time = 0;
};
struct Source {
  std::string ref;
  std::string kind;
  std::int64_t time = 0;
  std::uint64_t size = 0;
  std::function<std::optional<Held>()> read;
  std::string file;  // the file that holds it, as it is now (for StateMemo)
};

// What a kept state's place holds when it is no file of its own: a folder, or a link (which
// could lead anywhere, out of the data home among others). It is listed, never read.
struct NotAFile : std::runtime_error {
  explicit NotAFile(const char* problem) : std::runtime_error(problem), problem(problem) {}
  const char* problem;  // a text that lives for good
};

// How many states a memo holds before it starts afresh.
constexpr std::size_t MEMO_LIMIT = 1000;

// The world's file inside a data home, a snapshot or an archive.
std::string place_of(std::string_view world) {
  return layout::world_place(world).generic_string();
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

std::int64_t ms_of(fs::file_time_type t) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(file_clock::to_sys(t).time_since_epoch()).count();
}

std::int64_t written_ms(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  return ec ? 0 : ms_of(t);
}

std::uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// A file as it is now: its place, size and modification time.
std::string as_now(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec).time_since_epoch().count();
  return p.string() + "|" + std::to_string(size_of(p)) + "|" + std::to_string(t);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_bounded(const fs::path& file) {
  if (size_of(file) > STATE_LIMIT) throw backup::TooLarge(file.string());
  return core::read_file(file);
}

std::optional<Held> plain(const fs::path& file) {
  return Held{read_bounded(file)};
}

// Throws NotAFile for a place that holds no regular file of its own.
void only_a_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (fs::is_symlink(status)) throw NotAFile("リンクなので開けません");
  if (!fs::is_regular_file(status)) throw NotAFile("ファイルではないので開けません");
}

void add_day_copies(std::vector<Source>& out, const fs::path& home, std::string_view world) {
  const auto folder = layout::backups(home);
  const std::string prefix = layout::day_copy_prefix(world);
  for (const auto& name : names_in(folder)) {
    const auto file = folder / name;
    if (!backup::is_day_copy_of(name, prefix)) continue;
    // A day copy that is no file is listed as one that cannot be opened.
    out.push_back({"day:" + name, "日ごと", written_ms(file), size_of(file),
                   [file] {
                     only_a_file(file);
                     if (!file.string().ends_with(layout::COMPRESSED_EXTENSION)) return plain(file);
                     return std::optional(
                         Held{backup::gzip_decompress(read_bounded(file), STATE_LIMIT)});
                   },
                   as_now(file)});
  }
}

// The local time a snapshot folder is named by ("YYYYMMDD-hhmmss", perhaps with "-2" after).
std::int64_t stamp_ms(const std::string& name) {
  std::tm tm{};
  std::istringstream in(name.substr(0, 15));
  in >> std::get_time(&tm, "%Y%m%d-%H%M%S");
  if (in.fail()) return 0;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

void add_snapshots(std::vector<Source>& out, const fs::path& home, std::string_view world) {
  const auto folder = layout::snapshots(home);
  for (const auto& name : names_in(folder)) {
    const auto file = folder / name / place_of(world);
    if (!is_folder(folder / name) || !is_folder(file.parent_path()) || !is_regular(file)) continue;
    out.push_back({"start:" + name, "起動時", stamp_ms(name), size_of(file),
                   [file] { return plain(file); }, as_now(file)});
  }
}

void add_short_term_copy(std::vector<Source>& out, const fs::path& home, std::string_view world) {
  const fs::path file = layout::short_term_copy_of(home / place_of(world));
  if (!is_folder(file.parent_path()) || !is_regular(file)) return;
  out.push_back({"bak", "直前", written_ms(file), size_of(file), [file] { return plain(file); },
                 as_now(file)});
}

// The temporary of a write that never finished, when it is all that is left of the world or
// holds more than its file: shown so that it can be opened, never read as the world.
void add_leftover(std::vector<Source>& out, const fs::path& home, std::string_view world) {
  const fs::path file = layout::temporary_of(home / place_of(world));
  if (!is_folder(file.parent_path()) || !is_regular(file)) return;
  out.push_back({"leftover", "書きかけ", written_ms(file), size_of(file),
                 [file] { return plain(file); }, as_now(file)});
}

void add_archives(std::vector<Source>& out, const fs::path& archives, std::string_view world) {
  for (const auto& name : names_in(archives)) {
    const auto file = archives / name;
    if (!name.starts_with(layout::ARCHIVE_PREFIX) || !name.ends_with(layout::ARCHIVE_EXTENSION) ||
        !is_regular(file))
      continue;
    out.push_back(
        {"archive:" + name, "保管庫", written_ms(file), size_of(file),
         [file, member = place_of(world)] {
           auto found = backup::read_member(file, member, STATE_LIMIT);
           return found ? std::optional(Held{std::move(found->bytes), found->time}) : std::nullopt;
         },
         as_now(file) + "|" + place_of(world)});
  }
}

std::vector<Source> sources(const StatePlaces& places, std::string_view world) {
  std::vector<Source> out;
  add_day_copies(out, places.home, world);
  add_snapshots(out, places.home, world);
  add_short_term_copy(out, places.home, world);
  add_leftover(out, places.home, world);
  add_archives(out, places.archives, world);
  return out;
}

// When a state was kept: the time its place carries, else the listing's.
std::int64_t time_of(const Source& source, const Held& held) {
  return held.time ? std::int64_t(held.time) * 1000 : source.time;
}

// The state as it reads, or why it cannot be read.
KeptState examine(const Source& source, const Held& held) {
  KeptState state{source.ref, source.kind, time_of(source, held), held.text.size()};
  try {
    const auto doc = core::parse_json(held.text);
    state.topics = topic_count(doc);
    if (state.topics < 0) {
      state.problem = "世界のデータとして読み取れませんでした";
      return state;
    }
    const auto* name = doc.as_object().if_contains("name");
    state.name = name ? core::text_form(*name) : std::string();
    state.readable = true;
  } catch (const std::exception&) {
    state.problem = "壊れていて読み取れません";
  }
  return state;
}

// Why a state cannot be read, and whether that lasts as long as its file stays as it is (a
// size or damage does; a refused or interrupted read may not).
struct Unreadable {
  const char* problem;
  bool lasting;
};

Unreadable unreadable_because(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const NotAFile& not_a_file) {
    return {not_a_file.problem, false};
  } catch (const backup::TooLarge&) {
    return {"大きすぎて開けません", true};
  } catch (const std::system_error&) {
    return {"読み取れません", false};
  } catch (const std::exception&) {
    return {"壊れていて読み取れません", true};
  }
}

}  // namespace

std::optional<KeptState> StateMemo::find(const std::string& file) const {
  const std::lock_guard lock(mutex_);
  const auto it = seen_.find(file);
  return it == seen_.end() ? std::nullopt : std::optional(it->second);
}

void StateMemo::keep(const std::string& file, const KeptState& state) {
  const std::lock_guard lock(mutex_);
  if (seen_.size() >= MEMO_LIMIT) seen_.clear();
  seen_.insert_or_assign(file, state);
}

std::vector<KeptState> list_states(const StatePlaces& places, std::string_view world,
                                   StateMemo& memo) {
  const std::lock_guard one_at_a_time(memo.reading);
  std::vector<KeptState> list;
  for (const auto& source : sources(places, world)) {
    if (auto known = memo.find(source.file)) {
      if (!known->ref.empty()) list.push_back(*known);
      continue;
    }
    KeptState state;  // an empty ref: the place holds no state of this world
    bool lasting = true;
    try {
      if (auto held = source.read()) state = examine(source, *held);
    } catch (...) {
      const auto why = unreadable_because(std::current_exception());
      state = {source.ref, source.kind, source.time, source.size, false, "", 0, why.problem};
      lasting = why.lasting;
    }
    if (lasting) memo.keep(source.file, state);
    if (!state.ref.empty()) list.push_back(std::move(state));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const KeptState& a, const KeptState& b) { return a.time > b.time; });
  return list;
}

core::Result<OpenedState> open_state(const StatePlaces& places, std::string_view world,
                                     std::string_view ref, StateMemo& memo) {
  constexpr std::string_view NOT_FOUND = "見つかりません";
  const std::lock_guard one_at_a_time(memo.reading);
  const auto all = sources(places, world);
  const auto source =
      std::find_if(all.begin(), all.end(), [&](const Source& s) { return s.ref == ref; });
  if (source == all.end()) return core::declined(core::FailureCode::not_found, NOT_FOUND);
  std::optional<Held> held;
  try {
    held = source->read();
  } catch (...) {
    return core::declined(core::FailureCode::unreadable_copy,
                          unreadable_because(std::current_exception()).problem);
  }
  if (!held) return core::declined(core::FailureCode::not_found, NOT_FOUND);
  json::value doc;
  try {
    doc = core::parse_json(held->text);
  } catch (const core::JsonError&) {
    return core::declined(core::FailureCode::unreadable_copy, "壊れていて読み取れません");
  }
  if (topic_count(doc) < 0)
    return core::declined(core::FailureCode::unreadable_copy,
                          "世界のデータとして読み取れませんでした");
  return OpenedState{std::move(doc), time_of(*source, *held)};
}

std::string restored_name(std::string_view name, std::int64_t time) {
  const auto t = static_cast<std::time_t>(time / 1000);
  const auto number = [&](const char* format) {
    return std::to_string(std::stoi(core::format_local(t, format)));
  };
  const std::string suffix =
      "（" + number("%Y") + "年" + number("%m") + "月" + number("%d") + "日 の状態）";
  auto base = core::trim(name);
  if (base.empty()) base = "無題の世界";
  return std::string(core::cut(base, 40 - core::code_point_count(suffix))) + suffix;
}

}  // namespace vantorel::store
