// Two devices sharing one data home through two real Syncthing instances, each with its own
// stand-alone server, all inside a network namespace that has only loopback (see SyncPair).
// SlowSync holds what works as long as one device writes at a time. SlowSyncTakingIn holds what
// the back ends must do with what Syncthing brings: answer a whole world while a file is being
// replaced, take an outside file in as a new revision, merge conflict copies, lose nothing. Its
// tests stay disabled until the back end does that (`server_test --gtest_filter='SlowSync*'
// --gtest_also_run_disabled_tests` runs them).

#include "core/json.hpp"
#include "testkit/sync_pair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace json = boost::json;
using testkit::SyncPair;
using Device = SyncPair::Device;

const std::string WORLD = R"({
 "name": "二台で使う",
 "nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり", "x": 0, "y": 0},
  "plan": {"id": "plan", "parent": "root", "title": "旅の計画", "x": 200, "y": 0}
 },
 "links": [],
 "rev": 1
})";

json::value topic(const std::string& id, const std::string& title) {
  return json::object{{"id", id}, {"parent", "root"}, {"title", title}, {"x", 0}, {"y", 100}};
}

// A patch of the main world as the page sends it: the topics given replace their stored ones.
std::string patch_of(std::int64_t base, const json::object& nodes) {
  return vantorel::core::write_compact_json(json::object{{"base", base}, {"nodes", nodes}});
}

// The title of topic `id` in a world document, "" when it has no such topic.
std::string title_in(const json::value& doc, const std::string& id) {
  const auto* nodes = doc.is_object() ? doc.get_object().if_contains("nodes") : nullptr;
  const auto* node = nodes && nodes->is_object() ? nodes->get_object().if_contains(id) : nullptr;
  const auto* title = node && node->is_object() ? node->get_object().if_contains("title") : nullptr;
  return title && title->is_string() ? std::string(title->get_string()) : "";
}

class SlowSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testkit::loopback_only_network(); !why.empty()) GTEST_SKIP() << why;
    pair =
        std::make_unique<SyncPair>(std::map<testkit::fs::path, std::string>{{"data.json", WORLD}});
  }

  testkit::Reply patch(Device d, std::int64_t base, const json::object& nodes) {
    return pair->server(d).post("/api/data/patch", patch_of(base, nodes),
                                {{"X-World", "main"}, {"Content-Type", "application/json"}});
  }
  // The main world as device d's back end answers it, and as its file holds it.
  json::value answered(Device d) { return pair->server(d).get("/api/data").json(); }
  std::int64_t answered_rev(Device d) {
    return pair->server(d).get("/api/rev").json().at("rev").to_number<std::int64_t>();
  }
  std::string file(Device d) { return testkit::read_text(pair->home(d) / "data.json"); }
  json::value world_file(Device d) { return vantorel::core::parse_json(file(d)); }

  // Everything in device d's data home but Syncthing's marker, for a failure's message.
  std::string listing(Device d) {
    std::string out = std::string(d == SyncPair::A ? "A" : "B") + ":";
    for (const auto& e : testkit::fs::recursive_directory_iterator(pair->home(d))) {
      const auto rel = testkit::fs::relative(e.path(), pair->home(d)).string();
      if (!rel.starts_with(".stfolder")) out += " " + rel;
    }
    return out;
  }

  std::unique_ptr<SyncPair> pair;
};

TEST_F(SlowSync, ChangesMadeOnOneDevice_ReachTheOtherWhoseBackEndAnswersAndBuildsOnThem) {
  const auto saved = patch(SyncPair::A, 1, {{"a", topic("a", "Aで書いたメモ")}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  ASSERT_EQ(saved.json().at("rev"), 2);
  const auto made = pair->server(SyncPair::A).post("/api/worlds/new", R"({"name": "読書記録"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string world_id(made.json().at("id").as_string());
  ASSERT_TRUE(pair->wait_until_in_sync());

  EXPECT_EQ(file(SyncPair::B), file(SyncPair::A));
  EXPECT_TRUE(testkit::fs::exists(pair->home(SyncPair::A) / "data.json.bak"));
  EXPECT_FALSE(testkit::fs::exists(pair->home(SyncPair::B) / "data.json.bak"))
      << "the short-term copy belongs to the device that saved";
  EXPECT_EQ(title_in(answered(SyncPair::B), "a"), "Aで書いたメモ")
      << "B's back end answers the world file Syncthing brought";
  EXPECT_EQ(answered_rev(SyncPair::B), 2) << "B's back end answers the brought file's revision";
  const auto listed = pair->server(SyncPair::B).get("/api/worlds").json().as_array();
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const json::value& w) {
    return w.at("id") == world_id.c_str() && w.at("name") == "読書記録";
  })) << vantorel::core::write_compact_json(listed);

  // B's page, now at revision 2, builds on it; its save goes back to A.
  const auto built = patch(SyncPair::B, 2, {{"b", topic("b", "Bで書き足したメモ")}});
  ASSERT_EQ(built.status, 200) << built.body;
  EXPECT_EQ(built.json(), vantorel::core::parse_json(R"({"ok": true, "rev": 3, "merged": false})"));
  ASSERT_TRUE(pair->wait_until_in_sync());
  const auto on_a = answered(SyncPair::A);
  EXPECT_EQ(title_in(on_a, "a"), "Aで書いたメモ");
  EXPECT_EQ(title_in(on_a, "b"), "Bで書き足したメモ");
  EXPECT_EQ(answered_rev(SyncPair::A), 3);
  EXPECT_EQ(file(SyncPair::A), file(SyncPair::B));
  EXPECT_TRUE(pair->conflict_copies(SyncPair::A).empty()) << listing(SyncPair::A);
  EXPECT_TRUE(pair->conflict_copies(SyncPair::B).empty()) << listing(SyncPair::B);
}

// When both devices write the main world before either has seen the other's change, Syncthing
// keeps the newer file on both and renames the other to a conflict copy, which travels too.
class SlowSyncTakingIn : public SlowSync {
 protected:
  // Repeats: each device's page asks for the revision (as open pages do every few seconds, which
  // is when a back end takes in what arrived), both devices in step, then `done`; until `done`
  // holds or 40 s have passed (taking in may write the world again, which travels again).
  bool settles(const std::function<bool()>& done) {
    return testkit::eventually(
        [&] {
          for (const auto d : {SyncPair::A, SyncPair::B}) answered_rev(d);
          return pair->wait_until_in_sync(std::chrono::seconds(20)) && done();
        },
        std::chrono::seconds(40));
  }
  bool no_conflict_copies() {
    return pair->conflict_copies(SyncPair::A).empty() && pair->conflict_copies(SyncPair::B).empty();
  }
  // Both data homes, both main world files and what each back end answers for the revision.
  std::string state() {
    return listing(SyncPair::A) + "\n" + listing(SyncPair::B) +
           "\nA's data.json: " + file(SyncPair::A) + "\nB's data.json: " + file(SyncPair::B) +
           "\nA answers rev " + std::to_string(answered_rev(SyncPair::A)) + ", B answers rev " +
           std::to_string(answered_rev(SyncPair::B));
  }
};

TEST_F(SlowSyncTakingIn, DifferentTopicsChangedOnBothAtOnce_EndOnBothWithBothChanges) {
  ASSERT_EQ(patch(SyncPair::A, 1, {{"a", topic("a", "Aの変更")}}).status, 200);
  ASSERT_EQ(patch(SyncPair::B, 1, {{"b", topic("b", "Bの変更")}}).status, 200);

  ASSERT_TRUE(settles([&] {
    return no_conflict_copies() && file(SyncPair::A) == file(SyncPair::B) &&
           title_in(world_file(SyncPair::A), "a") == "Aの変更" &&
           title_in(world_file(SyncPair::A), "b") == "Bの変更";
  })) << state();
  for (const auto d : {SyncPair::A, SyncPair::B}) {
    SCOPED_TRACE(d == SyncPair::A ? "A" : "B");
    const auto doc = answered(d);
    EXPECT_EQ(title_in(doc, "a"), "Aの変更");
    EXPECT_EQ(title_in(doc, "b"), "Bの変更");
    EXPECT_GT(answered_rev(d), 2) << "each page saved revision 2; the world changed since";
  }
  // A's page still stands on its own save: another topic merges, as after a save of this device.
  const auto next = patch(SyncPair::A, 2, {{"c", topic("c", "そのあとのメモ")}});
  EXPECT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(next.json().at("merged"), true) << next.body;
}

TEST_F(SlowSyncTakingIn, SameTopicChangedOnBothAtOnce_NeitherVersionIsLost) {
  ASSERT_EQ(patch(SyncPair::A, 1, {{"plan", topic("plan", "京都への旅")}}).status, 200);
  ASSERT_EQ(patch(SyncPair::B, 1, {{"plan", topic("plan", "奈良への旅")}}).status, 200);

  ASSERT_TRUE(settles([&] {
    return no_conflict_copies() && file(SyncPair::A) == file(SyncPair::B);
  })) << state();
  const auto kept = title_in(world_file(SyncPair::A), "plan");
  ASSERT_TRUE(kept == "京都への旅" || kept == "奈良への旅") << kept;
  const std::string other = kept == "京都への旅" ? "奈良への旅" : "京都への旅";
  for (const auto d : {SyncPair::A, SyncPair::B}) EXPECT_EQ(title_in(answered(d), "plan"), kept);
  const auto held = [&](Device d) { return pair->server(d).get("/api/held").body; };
  EXPECT_TRUE(held(SyncPair::A).find(other) != std::string::npos ||
              held(SyncPair::B).find(other) != std::string::npos)
      << "the version that lost waits for the person to choose: " << state();
}

TEST_F(SlowSyncTakingIn, PatchOnAnOlderBaseAfterAnOutsideChange_MergesPerTopic) {
  // A's page has the world at revision 1.
  ASSERT_EQ(answered_rev(SyncPair::A), 1);
  ASSERT_EQ(patch(SyncPair::B, 1, {{"b", topic("b", "Bの変更")}}).status, 200);
  ASSERT_TRUE(pair->wait_until_in_sync());
  ASSERT_EQ(title_in(answered(SyncPair::A), "b"), "Bの変更");

  // A's page has not seen B's change: the same topic clashes, another one merges.
  const auto clash = patch(SyncPair::A, 1, {{"b", topic("b", "Aの変更")}});
  EXPECT_EQ(clash.status, 409) << clash.body;
  EXPECT_EQ(clash.json().at("nodes"), vantorel::core::parse_json(R"(["b"])")) << clash.body;
  const auto merged = patch(SyncPair::A, 1, {{"a", topic("a", "Aの変更")}});
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(merged.json().at("merged"), true);
  ASSERT_TRUE(pair->wait_until_in_sync());
  for (const auto d : {SyncPair::A, SyncPair::B}) {
    SCOPED_TRACE(d == SyncPair::A ? "A" : "B");
    EXPECT_EQ(title_in(world_file(d), "a"), "Aの変更");
    EXPECT_EQ(title_in(world_file(d), "b"), "Bの変更");
  }
}

TEST_F(SlowSyncTakingIn, RequestsWhileAFileArrives_AnswerAWholeWorld) {
  // B's page keeps asking while A's saves arrive one after another: Syncthing deletes B's file
  // just before it renames the new one into place.
  std::vector<std::string> odd;  // read after the join
  std::jthread asking([&](std::stop_token stop) {
    while (!stop.stop_requested() && odd.size() < 5) {
      try {
        const auto data = pair->server(SyncPair::B).get("/api/data");
        const auto rev = pair->server(SyncPair::B).get("/api/rev");
        if (data.status != 200 || data.json().at("name") != "二台で使う")
          odd.push_back("GET /api/data: " + data.body.substr(0, 120));
        if (rev.status != 200 || rev.json().at("rev").to_number<std::int64_t>() < 1)
          odd.push_back("GET /api/rev: " + rev.body);
      } catch (const std::exception& e) {
        odd.push_back(e.what());
      }
    }
  });
  auto carried = ::testing::AssertionSuccess();
  for (std::int64_t rev = 1; rev <= 8 && carried; ++rev) {
    const auto saved =
        patch(SyncPair::A, rev, {{"a", topic("a", "Aの変更 " + std::to_string(rev))}});
    carried = saved.status == 200 ? pair->wait_until_in_sync()
                                  : ::testing::AssertionFailure() << saved.body;
  }
  asking.request_stop();
  asking.join();
  ASSERT_TRUE(carried);
  std::string all;
  for (const auto& o : odd) all += "\n" + o;
  EXPECT_TRUE(odd.empty()) << "B answered while its file was replaced:" << all;
}

}  // namespace
