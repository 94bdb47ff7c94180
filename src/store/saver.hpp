#pragma once
// Saving worlds: whole documents and per-topic patches guarded by revision numbers. One Saver
// serves the whole process; its lock (SAVE_LOCK) serialises every save, patch and revision
// query of every world and guards the document cache and the change log, which live in memory
// only, and this device's record of each world.
//
// A world file can change under the saver: another device's version put in place by a sync
// tool. Every call looks at the file first, and a version it did not write is taken in as a
// new revision: joined topic by topic with what the saver knew (against the base both
// devices share), its changed keys entered in the change log so that patches made on older
// revisions merge as usual. Taking in writes the world file only when the join holds
// something the file lacks. The sync tool's conflict copies beside a world are joined into it
// in the same way, then moved to the backups.

#include "core/failure.hpp"
#include "core/files.hpp"
#include "store/device_record.hpp"
#include "store/world.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vantorel::store {

// The top-level keys a client can neither overwrite by a whole save nor change by a patch.
inline const std::set<std::string> KEEP_KEYS = {"intro", "tour"};

// Log entries kept per world.
inline constexpr std::size_t LOG_LIMIT = 500;

class Saver {
 public:
  // `now` is the clock of the day copies and of the short-term copy's minute.
  using Clock = std::function<TimePoint()>;
  explicit Saver(
      const Worlds& worlds, Clock now = [] { return std::chrono::system_clock::now(); });

  // Each operation works on the world named by its id `world` (is_world_id).

  // Whole-document save of `world`; returns the new revision, or declines when the world's
  // revision has reached MAX_REV. What lay in an unreadable world's place is moved to
  // the backups first. File-system failures are thrown with nothing adopted in memory.
  core::Result<std::int64_t> save(const std::string& world, json::object doc);

  // Applies a patch {base, nodes, meta} to `world`: {"ok", "rev", "merged"} (merged: it was
  // made on an older revision). A conflict carries the current "rev" and the clashing
  // "nodes" and "meta" keys; a patch of another form, or one that removes the root, is invalid.
  // Throws when the stored file is not a readable world (UnreadableWorld; nothing is written),
  // and declines when its revision has reached MAX_REV.
  core::Result<json::object> save_patch(const std::string& world, const json::object& patch);

  // The world's revision: 0 when its file does not exist or has no rev. Conflict copies lying
  // beside the world are taken in first.
  std::int64_t current_rev(const std::string& world);

  // The world as a one-line answer (GET /api/data), with the revision the saver gives it: the
  // file read afresh unless a version taken in from outside is not written yet.
  std::string answer(const std::string& world);

  // What the page hears of the world beside its revision: {"rev", "outside" (the latest
  // revision came from another device), "held" (topics waiting for the person), "copies"
  // (names of conflict copies taken in since the last look, and "unreadable" ones)}.
  json::object state(const std::string& world);

  // Takes in what arrived for `world` (a version of its file this saver did not write, conflict
  // copies beside it), as a request would before answering.
  void look(const std::string& world);

  // The topics of the world held for the person: {"nodes": {id: version}, "from": {id: "here"
  // (this device's version) or "other" (another device's)}}; those the world has come to show
  // are let go.
  json::object held(const std::string& world);
  // Lets go of held topics of the world once the person has chosen.
  void release(const std::string& world, const std::set<std::string>& ids);

  // Holds SAVE_LOCK while the catalogue deletes or restores a world file.
  std::unique_lock<std::mutex> catalogue_lock() { return std::unique_lock(SAVE_LOCK); }

 private:
  struct Cached {
    core::FileStamp stamp;  // of the file as last written or taken in
    std::shared_ptr<json::value> doc;
    core::WorldWriter writer;  // the file form of `doc`'s topics, as last written
    bool unwritten = false;    // `doc` holds a revision taken in from outside, not in the file
    bool shared = false;       // `doc` is the file as first read, with no conflict copies beside it
  };
  // What the page is told once about a world's last outside changes.
  struct Outside {
    bool latest = false;  // the latest revision came from another device
    json::array copies, unreadable;
  };
  struct LogEntry {
    std::int64_t rev;
    std::int64_t from;           // the revision it was made on
    bool all_keys;               // a whole-document save
    std::set<std::string> keys;  // "n:<node id>" and "m:<top-level key>"
  };

  // Whether a look at a world also takes in the conflict copies beside its file (they are
  // always taken in together with a new version of the file).
  enum class Copies { later, now };
  // The world as the saver knows it, after taking in what arrived: a version of the file it did
  // not write, and conflict copies (see Copies).
  json::value& _current(const std::string& world, const fs::path& file,
                        Copies copies = Copies::later);
  // Gives a world first read the revision given to it here when that is higher.
  void restore_given(const std::string& world, Cached& entry);
  // Joins what arrived into the cached world (the copies, then the file's version), writes the
  // join when the file lacks something of it, and gives it a new revision when it changed.
  void take_in(const std::string& world, const fs::path& file, std::optional<json::value> incoming,
               core::FileStamp stamp, const std::vector<fs::path>& copies);
  // Moves conflict copies taken in to the backups.
  void put_aside(const std::vector<fs::path>& copies);
  // The world's revision after taking in what changed: 0 when its file does not exist.
  std::int64_t _rev_now(const std::string& world, const fs::path& file);
  // Before the first change of a world here: its version as first read becomes the base when
  // it has none, being the one every device has.
  void keep_shared_base(const std::string& world, const fs::path& file);
  // Writes `doc` with `writer` (which has forgotten every topic changed since it last wrote)
  // and adopts both as the cached world. A whole save keeps no texts of topics.
  void _write(const fs::path& file, const std::string& world, std::shared_ptr<json::value> doc,
              core::WorldWriter writer, bool whole = false);
  std::optional<std::set<std::string>> _changed_since(const std::string& world,
                                                      const json::value& base,
                                                      std::int64_t rev) const;
  // The revision of the next save of `world` whose file holds revision `stored`: one above it,
  // and above every revision given to the world before, so that no number is handed out twice
  // even when the file went back (deleted to the trash and saved anew, or put back from outside).
  // Nothing when that would pass MAX_REV.
  std::optional<std::int64_t> next_rev(const std::string& world, std::int64_t stored) const;
  // Moves what lies in an unreadable world's place (and its temporary) to the backups.
  void keep_unreadable(const UnreadableWorld& e);
  // The last revision the log holds for `world`, 0 when none.
  std::int64_t last_rev(const std::string& world) const;
  void append_log(const std::string& world, LogEntry entry);

  const Worlds& worlds_;
  const Clock now_;
  std::mutex SAVE_LOCK;
  // The world being written, in its file form: one buffer for every write, so that a save
  // neither grows a new one step by step nor takes fresh memory from the system. A patch
  // writes again only the topics it changed (see core::WorldWriter).
  std::string written_;
  std::map<std::string, Cached> _CACHE;
  std::map<std::string, std::deque<LogEntry>> _LOG;
  DeviceRecord device_;
  std::map<std::string, Outside> outside_;
};

// The revision a document holds: its integer `rev` (a fraction by its whole part), 0 when absent,
// null, not a number or past the 64-bit range.
std::int64_t rev_of(const json::value& doc);

}  // namespace vantorel::store
