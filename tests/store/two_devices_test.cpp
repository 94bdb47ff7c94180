// Two devices, each with its own data home and saver, and the files carried between them as a
// sync tool carries them: a new version put in place (temporary, removal, rename, the sender's
// modification time), and on a clash the losing side's own version renamed to a conflict copy
// that travels too. Whatever the order of edits, nothing written on either side is lost, both
// end with the same world, and the exchange stops.
#include "store/saver.hpp"

#include "core/json.hpp"
#include "store/sync.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantorel::store {
namespace {

using core::parse_json;
using core::write_compact_json;
using testkit::read_text;
using testkit::write_text;

const char* START =
    R"({"name": "w", "nodes": {"root": {"title": "r"}, "a": {"title": "A", "parent": "root"},
  "b": {"title": "B", "parent": "root"}}, "rev": 1})";

struct Device {
  testkit::TempDir home;
  Worlds worlds{home.path()};
  std::unique_ptr<Saver> saver = std::make_unique<Saver>(worlds);
  fs::path file() const { return worlds.main_file(); }

  // A patch made by this device's page on the revision it has now.
  void edit(const std::string& nodes) {
    const auto rev = saver->current_rev("main");
    const auto r = saver->save_patch(
        "main", parse_json(R"({"base": )" + std::to_string(rev) + R"(, "nodes": )" + nodes + "}")
                    .as_object());
    ASSERT_TRUE(r) << core::write_compact_json(core::as_json(r.error()));
  }
  std::int64_t look() { return saver->current_rev("main"); }
  std::string nodes() { return write_compact_json(parse_json(saver->answer("main")).at("nodes")); }
  void restart() { saver = std::make_unique<Saver>(worlds); }
};

// The sync tool puts `from`'s file in place on `to`.
void carry(const Device& from, Device& to) {
  const auto temporary = to.home / ".syncthing.data.json.tmp";
  write_text(temporary, read_text(from.file()));
  fs::last_write_time(temporary, fs::last_write_time(from.file()));
  fs::remove(to.file());
  fs::rename(temporary, to.file());
}

// Both changed the file: `winner`'s version goes to `loser`, whose own becomes a conflict copy,
// which travels to `winner` too.
void clash(const Device& winner, Device& loser) {
  const auto copy = "data.sync-conflict-20261217-101500-ABCDEF1.json";
  fs::rename(loser.file(), loser.home / copy);
  carry(winner, loser);
  write_text(winner.home / copy, read_text(loser.home / copy));
}

// Each device looks until neither writes any more; the files then carry nothing new.
void settle(Device& a, Device& b) {
  for (int round = 0; round < 4; ++round) {
    const auto before_a = read_text(a.file()), before_b = read_text(b.file());
    a.look();
    b.look();
    const bool a_wrote = read_text(a.file()) != before_a, b_wrote = read_text(b.file()) != before_b;
    if (!a_wrote && !b_wrote) return;
    if (a_wrote) carry(a, b);
    if (b_wrote) carry(b, a);
  }
  ADD_FAILURE() << "the devices still write after four rounds";
}

// Both devices start from the same world, each having read it once.
void start(Device& a, Device& b) {
  write_text(a.file(), START);
  carry(a, b);
  a.look();
  b.look();
}

TEST(TwoDevices, InAnyOrderOfEditsNothingIsLostAndBothEndAlike) {
  struct Case {
    const char* what;
    std::function<void(Device&, Device&)> events;
    std::string nodes;  // what both show at the end
    std::string held;   // what A holds for the person
  };
  const std::string root = R"({"root": {"title": "r"}, )";
  const std::vector<Case> cases = {
      {"each changed another topic at once; the sync tool saw a clash",
       [](Device& a, Device& b) {
         a.edit(R"({"a": {"title": "A here", "parent": "root"}})");
         b.edit(R"({"b": {"title": "B there", "parent": "root"}})");
         clash(b, a);
       },
       root +
           R"("a": {"title": "A here", "parent": "root"}, "b": {"title": "B there", "parent": "root"}})",
       "{}"},
      {"both changed the same title at once: the winner's shows, A's own is held",
       [](Device& a, Device& b) {
         a.edit(R"({"a": {"title": "A here", "parent": "root"}})");
         b.edit(R"({"a": {"title": "A there", "parent": "root"}})");
         clash(b, a);
       },
       root +
           R"("a": {"title": "A there", "parent": "root"}, "b": {"title": "B", "parent": "root"}})",
       R"({"a": {"title": "A here", "parent": "root"}})"},
      {"B's version missed A's change and replaced the file without a clash",
       [](Device& a, Device& b) {
         a.edit(R"({"a": {"title": "A here", "parent": "root"}})");
         b.edit(R"({"b": {"title": "B there", "parent": "root"}})");
         carry(b, a);
       },
       root +
           R"("a": {"title": "A here", "parent": "root"}, "b": {"title": "B there", "parent": "root"}})",
       "{}"},
      {"A changed a title twice; B's version carries the first",
       [](Device& a, Device& b) {
         a.edit(R"({"a": {"title": "A1", "parent": "root"}})");
         carry(a, b);
         b.look();
         a.edit(R"({"a": {"title": "A2", "parent": "root"}})");
         b.edit(R"({"b": {"title": "B there", "parent": "root"}})");
         carry(b, a);
       },
       root +
           R"("a": {"title": "A2", "parent": "root"}, "b": {"title": "B there", "parent": "root"}})",
       "{}"},
      {"A deleted a topic it had made; B's version still has it",
       [](Device& a, Device& b) {
         a.edit(R"({"x": {"title": "X", "parent": "root"}})");
         carry(a, b);
         b.look();
         a.edit(R"({"x": null})");
         b.edit(R"({"b": {"title": "B there", "parent": "root"}})");
         carry(b, a);
       },
       root +
           R"("a": {"title": "A", "parent": "root"}, "b": {"title": "B there", "parent": "root"}})",
       "{}"},
      {"A deleted a topic under which B added one",
       [](Device& a, Device& b) {
         a.edit(R"({"b": null})");
         b.edit(R"({"c": {"title": "C", "parent": "b"}})");
         clash(b, a);
       },
       root +
           R"("a": {"title": "A", "parent": "root"}, "c": {"title": "C", "parent": "b"}, "b": {"title": "B", "parent": "root"}})",
       "{}"},
      {"B's version arrived while A's back end was not running",
       [](Device& a, Device& b) {
         a.edit(R"({"a": {"title": "A here", "parent": "root"}})");
         b.edit(R"({"b": {"title": "B there", "parent": "root"}})");
         a.saver.reset();
         carry(b, a);
         a.restart();
       },
       root +
           R"("a": {"title": "A here", "parent": "root"}, "b": {"title": "B there", "parent": "root"}})",
       "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Device a, b;
    start(a, b);
    c.events(a, b);
    settle(a, b);
    EXPECT_EQ(a.nodes(), c.nodes);
    EXPECT_EQ(b.nodes(), c.nodes);
    EXPECT_EQ(write_compact_json(a.saver->held("main").at("nodes")), c.held);
  }
}

// After a version from the other device jumps the revision, a page's patch on the revision it
// saw still merges on topics nobody else changed, and clashes on the one that came in.
TEST(TwoDevices, PatchesOnARevisionBeforeAJumpMergeByTopic) {
  Device a, b;
  start(a, b);
  b.edit(R"({"b": {"title": "B1", "parent": "root"}})");
  for (int i = 0; i < 5; ++i) b.edit(R"({"root": {"title": "r)" + std::to_string(i) + R"("}})");
  carry(b, a);
  const auto seen = 1;
  ASSERT_GT(a.look(), 5);
  const auto patch = [&](const std::string& nodes) {
    const auto r = a.saver->save_patch(
        "main", parse_json(R"({"base": )" + std::to_string(seen) + R"(, "nodes": )" + nodes + "}")
                    .as_object());
    return r ? std::string("ok") : write_compact_json(core::as_json(r.error()).at("nodes"));
  };
  EXPECT_EQ(patch(R"({"a": {"title": "A here", "parent": "root"}})"), "ok");
  EXPECT_EQ(patch(R"({"b": {"title": "B here", "parent": "root"}})"), R"(["b"])");
}

}  // namespace
}  // namespace vantorel::store
