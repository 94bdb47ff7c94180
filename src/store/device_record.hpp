#pragma once
// What this device keeps of each world beside the files the sync tool shares (in
// layout::device, which the ignore file keeps at home): the base, the last version of the
// world known to be on every device; the topics held for the person where both devices
// changed the same thing; and, in memory, digests of the topic values written here since the
// base. Not thread-safe: the saver uses it under its lock.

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
  // Makes `doc` the base of `world` and forgets what was written here before it; when it
  // cannot be written, the base before stays.
  void set_base(const std::string& world, const json::value& doc);
  // Makes `doc` the base when `world` has none yet.
  void start_base(const std::string& world, const json::value& doc);

  // Notes the values of `keys` ("n:<id>", "m:<key>") in `doc` as written here now.
  void wrote(const std::string& world, const json::value& doc, const std::set<std::string>& keys);
  // True when both values of `key` were written here since the base, `earlier` before `later`.
  bool wrote_in_turn(const std::string& world, const std::string& key, const json::value& earlier,
                     const json::value& later) const;

  // The topics of `world` held for the person: {id: the other version}.
  json::object held(const std::string& world) const;
  // Adds held topics (a later version of a topic replaces the earlier one).
  void hold(const std::string& world, const json::object& topics);
  // Lets go of held topics; the record goes when none is left.
  void release(const std::string& world, const std::set<std::string>& ids);

 private:
  fs::path home_;
  // world -> key -> digest of a value written -> when (a count of writes)
  std::map<std::string, std::map<std::string, std::map<std::size_t, std::uint64_t>>> written_;
  std::uint64_t writes_ = 0;
};

}  // namespace vantorel::store
