#pragma once
// The kept states of a world: every day copy, start-up snapshot, short-term copy, temporary
// left by a write that never finished, and archive that holds the world's file, to list and to
// open read-only. A state is named by an opaque reference that only the listing hands out, and
// opening looks the reference up in the listing of that moment, so no text a client sends ever
// becomes a path. Only regular files are read (a symbolic link is no kept state; a day copy
// that is a link or a folder is listed as one that cannot be opened). Reading is bounded: a state
// larger than STATE_LIMIT once unpacked is refused, however small its packed form. What a listing
// learns is kept in a StateMemo, so that the next one reads only what it has not seen as it is now.

#include "core/failure.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

// The largest world a state may unpack to: as large as a save may be.
inline constexpr std::size_t STATE_LIMIT = 256u << 20;

// Where states are kept: the data home and the archive folder outside it.
struct StatePlaces {
  fs::path home;
  fs::path archives;
};

struct KeptState {
  std::string ref;         // opaque, for open_state
  std::string kind;        // "日ごと", "起動時", "直前", "書きかけ" or "保管庫"
  std::int64_t time = 0;   // when the state was kept, in ms since the epoch
  std::uint64_t size = 0;  // bytes of the world's file in that state (the size of the file
                           // holding it when unreadable)
  bool readable = false;   // false: name and topics are unknown, problem says why
  std::string name;
  std::int64_t topics = 0;
  std::string problem;
};

// What listings learnt of each state, by the file that holds it as it was then (its place,
// size and modification time). Shared by request threads; bounded.
class StateMemo {
 public:
  std::optional<KeptState> find(const std::string& file) const;
  void keep(const std::string& file, const KeptState& state);
  // Held while states are read: one listing or opening at a time, so that their memory (up to
  // a STATE_LIMIT each) does not add up.
  std::mutex reading;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, KeptState> seen_;
};

// The states of world `world` (an id that satisfies is_world_id), newest first. A state that
// cannot be read is listed with readable false, never left out and never a failure of the list.
std::vector<KeptState> list_states(const StatePlaces& places, std::string_view world,
                                   StateMemo& memo);

struct OpenedState {
  json::value world;      // the document as it was
  std::int64_t time = 0;  // as the listing gives it
};

// The state `ref` names. Declined with "見つかりません" when the listing gives no such state now,
// and with the reason when it cannot be read.
core::Result<OpenedState> open_state(const StatePlaces& places, std::string_view world,
                                     std::string_view ref, StateMemo& memo);

// The name a state gets as a new world: 「<name>（<YYYY年M月D日> の状態）」, the name shortened
// so that the whole stays within the 40 characters of a world name.
std::string restored_name(std::string_view name, std::int64_t time);

}  // namespace vantorel::store
