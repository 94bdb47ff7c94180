#pragma once
// What this device keeps of each world beside the files the sync tool shares (in
// layout::device, which the ignore file keeps at home): the base, the last version of the
// world known to be on every device; the topics held for the person where both devices
// changed the same thing; a hard link to the world file as this device last wrote or took it
// in, to tell after a restart whether another version arrived meanwhile; the highest revision
// given here; and, in memory, digests of the values written here. Not thread-safe: the saver
// uses it under its lock.

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

class DeviceRecord {
 public:
  explicit DeviceRecord(fs::path home) : home_(std::move(home)) {}

  // The base of `world`; nothing when there is none or it cannot be read.
  std::optional<json::object> base(const std::string& world) const;
  // Makes `doc` the base of `world`; when it cannot be written, the base before stays (an older
  // version that both devices still come from).
  void set_base(const std::string& world, const json::value& doc);
  // Makes `doc` the base when `world` has none yet.
  void start_base(const std::string& world, const json::value& doc);

  // Notes the values of `keys` ("n:<id>", "m:<key>") in `doc` as written here now; a key that
  // `doc` lacks is noted as deleted.
  void wrote(const std::string& world, const json::value& doc, const std::set<std::string>& keys);
  // True when both values of `key` were written here, `earlier` before `later` (null: deleted).
  bool wrote_in_turn(const std::string& world, const std::string& key, const json::value& earlier,
                     const json::value& later) const;

  // The topics of `world` held for the person: {id: {"version", "from"}}, "from" telling whose
  // version it is ("here": this device's, "other": another device's); and how many.
  json::object held(const std::string& world) const;
  std::size_t held_count(const std::string& world);
  // Adds held topics {id: version} from `from` (a later version of a topic replaces the
  // earlier one). Throws when they cannot be stored.
  void hold(const std::string& world, const json::object& topics, std::string_view from);
  // Lets go of held topics; the record goes when none is left.
  void release(const std::string& world, const std::set<std::string>& ids);

  // Links `file` as the version of `world` this device knows; a system without hard links
  // keeps none.
  void keep_last(const std::string& world, const fs::path& file);
  // The version this device knew when `file` is no longer it (another version arrived while
  // this back end was not looking); nothing when it is, or when none is kept.
  std::optional<json::value> last_if_replaced(const std::string& world, const fs::path& file) const;

  // The highest revision given to `world` here (0 when none is kept), and keeping a new one.
  std::int64_t given(const std::string& world) const;
  void set_given(const std::string& world, std::int64_t rev);

 private:
  fs::path home_;
  // world -> key -> digest of a value written -> when (a count of writes)
  std::map<std::string, std::map<std::string, std::map<std::size_t, std::uint64_t>>> written_;
  std::uint64_t writes_ = 0;
  std::map<std::string, std::size_t> held_counts_;
};

}  // namespace vantorel::store
