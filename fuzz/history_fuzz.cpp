// Gzip day copies and ZIP archive members as the history view lists them and opening or
// restoring a kept state reads them, with their size limits.
//
// The input's first byte chooses the form (even: a gzip day copy of the main world, odd: an
// archive holding it as data.json) and, in the form's own reader, a size limit; the rest is the
// file's bytes.
//
// The form's reader either gives the same bytes as without a limit or refuses with TooLarge
// exactly when they pass it. Every state of the world is listed, never left out: readable with
// its topic count, or with the reason it cannot be read. Opening a listed state gives a world
// (an object with its topics) exactly when the listing found it readable, with the listing's
// time; otherwise a message.

#include "fuzz_kit.hpp"

#include "backup/archives.hpp"
#include "backup/gzip.hpp"
#include "store/history.hpp"
#include "store/world.hpp"

#include <zip.h>

#include <limits>

namespace fuzz {
namespace {

namespace backup = vantorel::backup;
namespace store = vantorel::store;

constexpr std::string_view DAY_COPY = "バックアップ/data-2026-01-01.json.gz";  // in the data home
constexpr std::string_view ARCHIVE = "Vantorel-20260101-1200.zip";             // in the archives
constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

// What a reader gives within `limit`: its bytes, or nothing for TooLarge. Damage is thrown.
template <class Read>
std::optional<std::string> within(Read read, std::size_t limit) {
  try {
    return read(limit);
  } catch (const backup::TooLarge&) {
    return std::nullopt;
  }
}

// A limit refuses what passes it, or (`declared`) what says it would, and changes nothing else.
template <class Read>
void check_limit(Read read, std::size_t limit, bool declared = false) {
  std::optional<std::string> whole;
  try {
    whole = read(NO_LIMIT);
  } catch (const backup::TooLarge&) {
    FUZZ_CHECK(false);  // nothing passes no limit
  } catch (const std::runtime_error&) {
    return;  // damaged: the limited read may refuse either way
  }
  std::optional<std::string> limited;
  try {
    limited = within(read, limit);
  } catch (const std::runtime_error&) {
    FUZZ_CHECK(false);  // read whole without damage above
  }
  FUZZ_CHECK(limited ? *limited == *whole : whole->size() > limit || declared);
}

// The size the archive's central directory gives its data.json, if any.
std::optional<std::uint64_t> declared_size(const fs::path& archive) {
  int err = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!zip) return std::nullopt;
  std::optional<std::uint64_t> size;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip, "data.json", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) size = st.size;
  zip_discard(zip);
  return size;
}

void check_gzip(std::string_view bytes, std::size_t limit) {
  check_limit([&](std::size_t l) { return backup::gzip_decompress(bytes, l); }, limit);
}

void check_member(const fs::path& archive, std::size_t limit) {
  check_limit(
      [&](std::size_t l) {
        const auto member = backup::read_member(archive, "data.json", l);
        return member ? member->bytes : std::string("(none)");
      },
      limit, declared_size(archive) > limit);
}

// `archive`: the one kept state is an archive, which may hold no main world at all.
void check_states(const store::StatePlaces& places, bool archive) {
  store::StateMemo memo;
  const auto states = store::list_states(places, "main", memo);
  // A state that cannot be read is still listed.
  FUZZ_CHECK(states.size() == 1 || (archive && states.empty()));
  for (const auto& state : states) {
    FUZZ_CHECK(state.readable == state.problem.empty());
    FUZZ_CHECK(!state.readable || (state.topics >= 0 && state.size <= store::STATE_LIMIT));
    FUZZ_CHECK(core::is_valid_utf8(state.name) && core::is_valid_utf8(state.problem));
    const auto opened = store::open_state(places, "main", state.ref, memo);
    FUZZ_CHECK(opened.has_value() == state.readable);
    if (!opened) {
      FUZZ_CHECK(is_declined(opened.error()));
      continue;
    }
    FUZZ_CHECK(opened->time == state.time && store::topic_count(opened->world) == state.topics);
  }
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  if (size == 0) return 0;
  const auto bytes = as_text(data + 1, size - 1);
  const std::size_t limit = static_cast<std::size_t>(data[0] >> 1) * 1000;
  const store::StatePlaces places{Scratch::path() / "home", Scratch::path() / "archives"};
  const bool archive = data[0] & 1;
  const auto file = archive ? places.archives / ARCHIVE : places.home / DAY_COPY;
  fs::create_directories(file.parent_path());
  core::write_file_synced(file, bytes);
  if (archive)
    check_member(file, limit);
  else
    check_gzip(bytes, limit);
  check_states(places, archive);
  Scratch::clear();
  return 0;
}
