// Saving end to end, through the real server process and real files: many clients patching at
// once, the process killed in the middle of saves, the order of the file-system calls of a save
// as seen by strace, and a data home whose disk is full.

#include "core/files.hpp"
#include "core/json.hpp"
#include "testkit/small_disk.hpp"
#include "testkit/testkit.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;
using vantorel::core::parse_json;
using vantorel::core::write_compact_json;

using Headers = std::vector<std::pair<std::string, std::string>>;
// Every request in this file carries this header, so every save and every read addresses the same
// world.
const Headers MAIN_WORLD = {{"X-World", "main"}};

// Replaces the whole document. The reply comes back unchecked, so each caller decides what counts
// as success.
Reply save_whole(unsigned short port, const json::object& doc) {
  return testkit::request(port, "POST", "/api/data", MAIN_WORLD, write_compact_json(doc));
}

// Callers put the revision they build on under "base" and the changed parts under "nodes" or
// "meta". They read "rev", "merged" or a 409 "conflict" from the answer.
Reply save_patch(unsigned short port, const json::object& patch) {
  return testkit::request(port, "POST", "/api/data/patch", MAIN_WORLD, write_compact_json(patch));
}

// The answer's JSON object, or nothing when there is no complete JSON object.
std::optional<json::object> answer_object(const Reply& r) {
  // Any exception from parsing ends in nullopt, such as a body cut off when the server is killed
  // while answering. So does a body that parses to an array or a scalar.
  try {
    auto v = parse_json(r.body);
    if (v.is_object()) return std::move(v.get_object());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// True for a 200 answer {"ok": true, ...}.
bool acknowledged(const Reply& r) {
  // A request with no answer or a non-200 status fails before any parsing. A 200 whose "ok" is
  // missing, false or not a boolean fails too.
  if (!r.answered || r.status != 200) return false;
  const auto obj = answer_object(r);
  return obj && obj->contains("ok") && obj->at("ok") == true;
}

// Throws instead of returning a default, so a missing field is caught. A value stored as a double,
// such as 3.0, also fails is_int64.
std::int64_t int_at(const json::object& obj, std::string_view key) {
  const auto* v = obj.if_contains(key);
  if (!v || !v->is_int64()) throw std::runtime_error("no integer \"" + std::string(key) + "\"");
  return v->get_int64();
}

// The revision the server holds now. The tests compare it with the start revision plus the number
// of accepted saves.
std::int64_t rev_from_server(unsigned short port) {
  const auto r = testkit::request(port, "GET", "/api/rev", MAIN_WORLD);
  const auto obj = answer_object(r);
  if (r.status != 200 || !obj) throw std::runtime_error("GET /api/rev failed: " + r.raw);
  return int_at(*obj, "rev");
}

// Returned as a json::value rather than an object, so it compares directly with a parsed
// data.json. parse_json may throw on a body that is not JSON.
json::value world_from_server(unsigned short port) {
  const auto r = testkit::request(port, "GET", "/api/data", MAIN_WORLD);
  if (r.status != 200) throw std::runtime_error("GET /api/data failed: " + r.raw);
  return parse_json(r.body);
}

// x and y are fixed, so two nodes built here are equal exactly when id, title and count match.
// Root has a null parent and every other node has "root". Topics start with count -1, and patches
// write 0 upward.
json::object node(const std::string& id, const std::string& title, std::int64_t count) {
  return {{"id", id},       {"parent", id == "root" ? json::value() : json::value("root")},
          {"title", title}, {"x", 10},
          {"y", 20},        {"count", count}};
}

// A world with a root and the given number of topics t0, t1, ...
json::object world_with_topics(int topics) {
  // Keys are root and t0 to t(topics-1). The titles are non-ASCII text, so the saved file must
  // carry UTF-8 through unchanged.
  json::object nodes;
  nodes["root"] = node("root", "はじまり", 0);
  for (int i = 0; i < topics; ++i) {
    const auto id = "t" + std::to_string(i);
    nodes[id] = node(id, "話題" + std::to_string(i), -1);
  }
  return {{"name", "保存の試験"}, {"nodes", std::move(nodes)}, {"links", json::array()}};
}

// A long text that differs for every `seq` and can be checked for completeness.
std::string padding(std::int64_t seq, std::size_t size) {
  // The fill letter comes from seq % 26, so seq 27 gives "seq27:" followed by 'b' up to size. A
  // cut-off copy has a different length, and a copy from another seq has a different prefix.
  std::string s = "seq" + std::to_string(seq) + ":";
  s.resize(size, "abcdefghijklmnopqrstuvwxyz"[seq % 26]);
  return s;
}

// Elapsed milliseconds, used only in the summary line.
std::string duration_text(std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - since);
  return std::to_string(ms.count()) + " ms";
}

// ---------------------------------------------------------------------------------------------
// Many clients at once

TEST(SavingE2e, Saving_EightClientsPatchingOwnTopics_NoLostUpdateAndEveryRevisionOnce) {
  // 8 clients times 200 patches, so 1600 accepted saves are expected on top of the created world.
  constexpr int CLIENTS = 8;
  constexpr int PATCHES = 200;
  testkit::TempDir home;
  testkit::Server server(home.path());
  // One topic per client means no two clients patch the same node. Conflicts can only come from a
  // stale base revision.
  const auto created = save_whole(server.port(), world_with_topics(CLIENTS));
  ASSERT_TRUE(acknowledged(created)) << created.raw;
  // Dereferenced without a check because acknowledged() above has already parsed an object from
  // this answer.
  const std::int64_t start_rev = int_at(*answer_object(created), "rev");

  // Each thread writes only its own Outcome, so no lock is needed. The main thread reads them only
  // after every join.
  struct Outcome {
    std::vector<std::int64_t> revs;  // of every 200 answer
    int conflicts = 0;
    int merged = 0;  // accepted on an older base
    std::vector<std::string> errors;
  };
  std::vector<Outcome> outcomes(CLIENTS);
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      auto& out = outcomes[c];
      const auto id = "t" + std::to_string(c);
      // Follows each answer's revision, so every patch names the newest revision this client has
      // seen.
      std::int64_t base = start_rev;
      try {
        for (int k = 0; k < PATCHES; ++k) {
          // A patch is retried until accepted. 1000 attempts put a bound on endless conflicts and
          // turn them into this client's error.
          for (int attempt = 0;; ++attempt) {
            if (attempt == 1000)
              throw std::runtime_error("patch " + std::to_string(k) + " never accepted");
            json::object nodes;
            nodes[id] = node(id, "話題" + std::to_string(c), k);
            const auto r = save_patch(server.port(), {{"base", base}, {"nodes", std::move(nodes)}});
            const auto obj = answer_object(r);
            // obj->at throws when "ok" or "merged" is missing. That lands in the catch below as an
            // error for this client.
            if (r.status == 200 && obj && obj->at("ok") == true && obj->at("merged").is_bool()) {
              base = int_at(*obj, "rev");
              out.revs.push_back(base);
              out.merged += obj->at("merged") == true;
              break;
            }
            // A conflict answer carries the current revision. The same node is sent again on that
            // base, and no revision counts as used.
            if (r.status == 409 && obj && obj->at("error") == "conflict") {
              base = int_at(*obj, "rev");
              ++out.conflicts;
              continue;
            }
            throw std::runtime_error("unexpected answer to patch " + std::to_string(k) + ": " +
                                     r.raw);
          }
        }
      } catch (const std::exception& e) {
        // Recorded instead of asserted inside the thread. The main thread reports it after
        // joining.
        out.errors.push_back(e.what());
      }
    });
  }
  for (auto& t : clients) t.join();

  std::vector<std::int64_t> all;
  int conflicts = 0, merged = 0;
  for (int c = 0; c < CLIENTS; ++c) {
    SCOPED_TRACE("client t" + std::to_string(c));
    // The streamed front() is evaluated only when the expectation fails, so it never touches an
    // empty vector.
    EXPECT_TRUE(outcomes[c].errors.empty()) << outcomes[c].errors.front();
    EXPECT_EQ(outcomes[c].revs.size(), std::size_t{PATCHES});
    // One client's own answers come in rising order.
    EXPECT_TRUE(std::is_sorted(outcomes[c].revs.begin(), outcomes[c].revs.end()));
    all.insert(all.end(), outcomes[c].revs.begin(), outcomes[c].revs.end());
    conflicts += outcomes[c].conflicts;
    merged += outcomes[c].merged;
  }
  // Merges and conflicts are printed, not checked, because their numbers depend on thread timing.
  std::cout << "[          ] " << all.size() << " patches accepted (" << merged
            << " merged onto an older base), " << conflicts << " conflicts retried\n";

  const auto successes = static_cast<std::int64_t>(all.size());
  // Conflicts must not use up revisions. With start_rev 1 and 1600 accepted patches, the server
  // must report 1601.
  EXPECT_EQ(rev_from_server(server.port()), start_rev + successes);
  // Every revision handed out once, and together exactly (start, final].
  std::sort(all.begin(), all.end());
  // After sorting, any duplicate revision sits next to its twin, so adjacent_find finds it.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end())
      << "a revision was handed out twice";
  // Expected values are start_rev+1 through start_rev+N. Equality proves there are no duplicates
  // and no gaps in (start, final].
  std::vector<std::int64_t> expected(all.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = start_rev + 1 + static_cast<std::int64_t>(i);
  EXPECT_EQ(all, expected);

  // The saved file holds its revision inside the document, next to the nodes.
  const auto file = parse_json(testkit::read_text(home / "data.json"));
  EXPECT_EQ(file.at("rev"), start_rev + successes);
  const auto& nodes = file.at("nodes").as_object();
  EXPECT_EQ(nodes.size(), std::size_t{CLIENTS + 1});
  EXPECT_EQ(nodes.at("root"), json::value(node("root", "はじまり", 0)));
  for (int c = 0; c < CLIENTS; ++c) {
    const auto id = "t" + std::to_string(c);
    SCOPED_TRACE(id);
    // Each topic must end with count PATCHES-1 = 199. A lost update would leave an older count or
    // the initial -1.
    EXPECT_EQ(nodes.at(id), json::value(node(id, "話題" + std::to_string(c), PATCHES - 1)));
  }
  // What the server serves must be exactly what is on disk.
  EXPECT_EQ(world_from_server(server.port()), file);
}

// ---------------------------------------------------------------------------------------------
// Killed in the middle of saving

TEST(SavingE2e, Saving_ServerKilledAtRandomMoments_FileIsAlwaysAWholeAckedOrInFlightDocument) {
  // Each save is padded to about 200 000 characters so it takes long enough to write that kills
  // often land mid-save.
  constexpr int KILLS = 200;
  constexpr std::size_t PAD = 200 * 1000;
  // The seed is printed through SCOPED_TRACE so a failing run can be repeated.
  const auto seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const auto began = std::chrono::steady_clock::now();

  testkit::TempDir home;
  const auto data = home / "data.json";
  // The client and the checker build the same document for a given seq. The "seq" field tells
  // which save produced the file on disk.
  const auto doc_of = [&](std::int64_t seq) {
    auto doc = world_with_topics(1);
    doc["seq"] = seq;
    doc["pad"] = padding(seq, PAD);
    return doc;
  };

  // What the client knows: the file's (seq, rev) and every (seq, rev) that may be on disk now.
  struct Known {
    // Guards every field below. The client thread and the main thread both read and change them.
    std::mutex m;
    // The last revision known to be in the file, from an acknowledgement or from reading the file
    // after a kill.
    std::int64_t rev = 0;
    std::int64_t next_seq = 1;
    // Reset to a single entry whenever the file's content is known. Grows by one entry per save
    // sent since then, any of which the kill may have left on disk.
    std::map<std::int64_t, std::int64_t> possible;  // seq → rev
    int acks = 0;                                   // in this round
    std::vector<std::string> errors;
  } known;
  {
    // This first server lives only in this block. Every round then starts from a file holding seq
    // 0.
    testkit::Server first(home.path());
    const auto r = save_whole(first.port(), doc_of(0));
    ASSERT_TRUE(acknowledged(r)) << r.raw;
    known.rev = int_at(*answer_object(r), "rev");
    known.possible = {{0, known.rev}};
  }

  int written_unanswered = 0, temporaries_left = 0;
  // Stops after the first failure, because each round builds on the file state checked in the
  // previous round.
  for (int round = 0; round < KILLS && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testkit::Server server(home.path());
    // The restarted server serves what the file holds.
    EXPECT_EQ(world_from_server(server.port()), parse_json(testkit::read_text(data)));
    known.acks = 0;
    std::atomic<bool> stop{false};
    // Sends saves back to back until a request fails, an answer is wrong or stop is set.
    std::thread client([&] {
      while (!stop) {
        std::int64_t seq = 0, base = 0;
        {
          std::lock_guard lock(known.m);
          // The seq is reserved and recorded as possible before sending, under the lock, so a kill
          // at any moment finds it listed. With rev 5, the next seq is possible with rev 6.
          seq = known.next_seq++;
          base = known.rev;
          known.possible[seq] = base + 1;
        }
        Reply r;
        try {
          // Even seqs replace the whole document. Odd seqs patch seq and pad under "meta". The
          // check after the kill expects both kinds to leave a file equal to doc_of(seq).
          r = seq % 2 == 0 ? save_whole(server.port(), doc_of(seq))
                           : save_patch(server.port(),
                                        {{"base", base},
                                         {"meta", {{"seq", seq}, {"pad", padding(seq, PAD)}}}});
        } catch (const std::exception&) {
          // A thrown request error is taken as the server being gone.
          return;  // the server is gone
        }
        std::lock_guard lock(known.m);
        if (acknowledged(r)) {
          const auto rev = int_at(*answer_object(r), "rev");
          // Each acknowledged save must raise the revision by exactly one from the base the client
          // held.
          if (rev != base + 1)
            known.errors.push_back("seq " + std::to_string(seq) + " answered rev " +
                                   std::to_string(rev) + " on rev " + std::to_string(base));
          known.rev = rev;
          // An acknowledgement proves which document is on disk, so older possibilities are
          // dropped.
          known.possible = {{seq, rev}};
          ++known.acks;
          continue;
        }
        // Killed while answering: no bytes, or a cut-off answer.
        if (!r.answered || !answer_object(r)) return;
        known.errors.push_back("seq " + std::to_string(seq) + " got " + r.raw.substr(0, 300));
        return;
      }
    });
    // 0 or 1, so about half the rounds kill without waiting for any acknowledgement.
    const int wait_for_acks = std::uniform_int_distribution<int>(0, 1)(rng);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard lock(known.m);
        if (known.acks >= wait_for_acks || !known.errors.empty()) break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A random 0 to 30 ms delay spreads the kill over different points of a save.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
    server.child().signal(SIGKILL);
    // A process killed by a signal is reported as 128 plus the signal number, here 137.
    EXPECT_EQ(server.child().wait(), 128 + SIGKILL);
    stop = true;
    client.join();

    std::lock_guard lock(known.m);
    // front() runs only when the expectation fails.
    EXPECT_TRUE(known.errors.empty()) << known.errors.front();
    EXPECT_EQ(server.child().err().find("failed"), std::string::npos) << server.child().err();
    // A leftover data.tmp is counted, not failed. The kill may land between creating it and
    // renaming it.
    if (fs::exists(home / "data.tmp")) ++temporaries_left;
    json::value doc;
    try {
      doc = parse_json(testkit::read_text(data));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "data.json is not JSON after the kill: " << e.what();
      break;
    }
    const auto seq = int_at(doc.as_object(), "seq");
    const auto rev = int_at(doc.as_object(), "rev");
    const auto it = known.possible.find(seq);
    // ASSERT ends the test, since nothing after this could be compared.
    ASSERT_NE(it, known.possible.end())
        << "data.json holds seq " << seq << ", neither acknowledged nor in flight";
    EXPECT_EQ(rev, it->second) << "seq " << seq;
    // Comparing the whole document catches a torn file or a mix of two saves.
    EXPECT_EQ(doc, json::value([&] {
                auto expect = doc_of(seq);
                expect["rev"] = rev;
                return expect;
              }()))
        << "data.json is not exactly the document of seq " << seq;
    // The file's revision moved past the last acknowledged one: the file was replaced, but its
    // answer never arrived.
    if (rev != known.rev) ++written_unanswered;
    // The file is now known: it is what the next round builds on.
    known.rev = rev;
    known.possible = {{seq, rev}};
  }
  // After the last kill, a start serves the file as it is.
  testkit::Server last(home.path());
  // The final restart must again serve exactly the file's contents.
  EXPECT_EQ(world_from_server(last.port()), parse_json(testkit::read_text(data)));
  std::cout << "[          ] " << KILLS << " kills in " << duration_text(began) << "; "
            << known.next_seq << " saves sent; " << written_unanswered
            << " kills after the file was replaced but before the answer; " << temporaries_left
            << " kills left data.tmp\n";
}

// ---------------------------------------------------------------------------------------------
// The order of the file-system calls, watched by strace

struct Call {
  // The first field of each line, which strace -f writes on every line.
  std::string pid;
  std::string name;
  std::string args;  // the text between the parentheses
  // Stays -1 until a result is found. An unfinished call that never resumes keeps it.
  long long ret = -1;
};

// In the end of a line, ")   = 5" or ") = -1 ENOENT (...)": the position of the ")" that closes
// the arguments, and the result.
std::optional<std::pair<std::size_t, long long>> result_of(const std::string& text) {
  // Searches from the right, so a " = " inside quoted arguments is not taken. For `openat(...) =
  // -1 ENOENT (No such file)`, strtoll reads -1 and stops at the space.
  const auto eq = text.rfind(" = ");
  if (eq == std::string::npos) return std::nullopt;
  const auto close = text.rfind(')', eq);
  if (close == std::string::npos) return std::nullopt;
  return std::pair{close, std::strtoll(text.c_str() + eq + 3, nullptr, 10)};
}

// The calls of an strace -f log in the order they started, unfinished ones joined with their
// resumption.
std::vector<Call> read_strace_log(const std::string& text) {
  std::vector<Call> calls;
  // Maps a pid to the index of its unfinished call. The resumed line then completes that call at
  // the position where it started.
  std::map<std::string, std::size_t> pending;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const auto pid = line.substr(0, space);
    auto rest = line.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (rest.starts_with("<... ")) {
      const auto it = pending.find(pid);
      const auto resumed = rest.find("resumed>");
      if (it == pending.end() || resumed == std::string::npos) continue;
      // 8 is the length of "resumed>". The rest of the line holds the remaining arguments and the
      // result.
      const auto tail = rest.substr(resumed + 8);
      const auto result = result_of(tail);
      if (result) {
        calls[it->second].args += tail.substr(0, result->first);
        calls[it->second].ret = result->second;
      }
      // Erased even without a result, so a later resumption of the same pid cannot attach to this
      // call.
      pending.erase(it);
      continue;
    }
    const auto paren = rest.find('(');
    // Lines for signals ("---") and process exits ("+++") are not calls.
    if (paren == std::string::npos || rest.starts_with("---") || rest.starts_with("+++")) continue;
    Call call{pid, rest.substr(0, paren), "", -1};
    const auto unfinished = rest.rfind(" <unfinished ...>");
    if (unfinished != std::string::npos) {
      call.args = rest.substr(paren + 1, unfinished - paren - 1);
      pending[pid] = calls.size();
    } else {
      const auto result = result_of(rest);
      // Skips a line with no parsable result, or one whose closing ")" lies before its "(".
      if (!result || result->first <= paren) continue;
      call.args = rest.substr(paren + 1, result->first - paren - 1);
      call.ret = result->second;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// A backslash skips the character after it, so an escaped quote does not end the string. A string
// that never closes is dropped.
std::vector<std::string> quoted(const std::string& args) {
  std::vector<std::string> out;
  for (std::size_t pos = 0;;) {
    const auto open = args.find('"', pos);
    if (open == std::string::npos) break;
    auto close = open + 1;
    while (close < args.size() && args[close] != '"') close += args[close] == '\\' ? 2 : 1;
    if (close >= args.size()) break;
    out.push_back(args.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return out;
}

// strtoll stops at the comma, so "5, \"...\", 10" gives 5.
long long first_fd(const std::string& args) {
  return std::strtoll(args.c_str(), nullptr, 10);
}

// Keeps a lone "/" intact. The log's paths and home_text then compare in the same form.
std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The pids of the children of a process (its threads' children).
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const auto text = vantorel::core::read_file_if_exists(task.path() / "children");
    if (!text) continue;
    std::istringstream in(*text);
    for (pid_t child; in >> child;) out.push_back(child);
  }
  return out;
}

TEST(SavingE2e, Saving_EverySave_TemporarySyncedRenamedFolderSyncedBeforeTheAnswer) {
  // The log sits outside the data home.
  testkit::TempDir home, logs;
  const auto log = logs / "strace.log";
  const auto port = testkit::free_port();
  const std::string home_text = without_trailing_slash(home.path().string());
  std::unique_ptr<testkit::Child> traced;
  // -f follows the server's threads. -s 64 keeps enough string text to see "HTTP/1." and the full
  // paths. The trace set covers opening, writing, syncing, renaming and sending.
  try {
    traced = std::make_unique<testkit::Child>(
        std::vector<std::string>{
            "strace", "-f", "-s", "64", "-e",
            "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2,sendto,writev,sendmsg",
            "-o", log.string(), (testkit::bin_dir() / "vantorel-server").string()},
        std::map<std::string, std::string>{
            {"KESTREN_DATA", home_text},
            {"KESTREN_PORT", std::to_string(port)},
            {"HOME", home_text},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}},
        logs.path());
  } catch (const std::exception& e) {
    // Failing to start the child at all is taken as strace being missing.
    GTEST_SKIP() << "strace is not available: " << e.what();
  }
  // No first line within 20 s means the server never came up under strace.
  if (traced->wait_line(std::chrono::seconds(20)).empty()) {
    // strace's own complaints (ptrace not permitted, ...) begin with "strace:".
    if (traced->err().find("strace:") != std::string::npos)
      GTEST_SKIP() << "strace cannot trace here: " << traced->err();
    FAIL() << "the server did not start under strace: " << traced->err();
  }

  constexpr int PATCHES = 5;
  // One whole save plus 5 patches, so 6 saves are checked in the log.
  const auto created = save_whole(port, world_with_topics(2));
  ASSERT_TRUE(acknowledged(created)) << created.raw;
  std::int64_t rev = int_at(*answer_object(created), "rev");
  for (int k = 0; k < PATCHES; ++k) {
    json::object nodes;
    // Alternates between t0 and t1.
    nodes["t" + std::to_string(k % 2)] = node("t" + std::to_string(k % 2), "話題", k);
    const auto r = save_patch(port, {{"base", rev}, {"nodes", std::move(nodes)}});
    ASSERT_TRUE(acknowledged(r)) << r.raw;
    rev = int_at(*answer_object(r), "rev");
  }
  // Stop the server (SIGTERM ends it cleanly), then strace ends and its log is complete.
  for (const pid_t child : children_of(traced->pid())) ::kill(child, SIGTERM);
  if (traced->wait(std::chrono::seconds(10)) < 0) {
    traced->signal(SIGTERM);
    traced->wait(std::chrono::seconds(10));
  }
  const auto text = testkit::read_text(log);
  const auto calls = read_strace_log(text);
  ASSERT_FALSE(calls.empty()) << traced->err();

  const std::string tmp = home_text + "/data.tmp";
  const std::string target = home_text + "/data.json";
  // Each save must pass IDLE, then OPENED on the temporary's openat, SYNCED on its fsync, RENAMED
  // onto data.json, and FOLDER_SYNCED on an fsync of the home opened as a directory. Only then may
  // its answer go out and return the stage to IDLE.
  enum Stage { IDLE, OPENED, SYNCED, RENAMED, FOLDER_SYNCED };
  Stage stage = IDLE;
  long long tmp_fd = -1, written = 0;
  // A plain openat erases its fd number, so a reused number is not mistaken for the folder.
  std::map<long long, std::string> open_folders;  // fd → path, for openat with O_DIRECTORY
  std::vector<long long> written_per_save;
  int answered = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& c = calls[i];
    SCOPED_TRACE("call " + std::to_string(i) + " [" + c.pid + "] " + c.name + "(" +
                 c.args.substr(0, 160) + ") = " + std::to_string(c.ret) +
                 "; saves answered so far: " + std::to_string(answered));
    // write counts as sending, so the same flag serves both answers and writes to the temporary
    // below.
    const bool sending =
        c.name == "write" || c.name == "writev" || c.name == "sendto" || c.name == "sendmsg";
    // Any call carrying an HTTP status line is treated as an answer, and it must come after the
    // folder sync.
    if (sending && c.args.find("HTTP/1.") != std::string::npos) {
      EXPECT_NE(c.args.find("HTTP/1.0 200"), std::string::npos) << "an answer other than 200";
      EXPECT_EQ(stage, FOLDER_SYNCED) << "an answer went out before its save was durable";
      stage = IDLE;
      ++answered;
      continue;
    }
    if (c.name == "openat") {
      const auto paths = quoted(c.args);
      const auto path = paths.empty() ? std::string() : without_trailing_slash(paths.front());
      if (path == tmp) {
        EXPECT_EQ(stage, IDLE) << "a save began before the previous one was answered";
        for (const char* flag : {"O_WRONLY", "O_CREAT", "O_TRUNC"})
          EXPECT_NE(c.args.find(flag), std::string::npos) << flag;
        EXPECT_GE(c.ret, 0);
        tmp_fd = c.ret;
        written = 0;
        stage = OPENED;
      } else if (c.ret >= 0) {
        if (c.args.find("O_DIRECTORY") != std::string::npos)
          open_folders[c.ret] = path;
        else
          open_folders.erase(c.ret);
      }
      continue;
    }
    // Only writes to the temporary's fd are summed. A failed write adds 0.
    if (sending && tmp_fd >= 0 && first_fd(c.args) == tmp_fd) {
      EXPECT_EQ(stage, OPENED) << "the temporary was written after it was synced";
      written += std::max(0LL, c.ret);
      continue;
    }
    if (c.name == "fsync" || c.name == "fdatasync") {
      const auto fd = first_fd(c.args);
      // Syncs of other files, or at other stages, are ignored.
      if (stage == OPENED && fd == tmp_fd) {
        EXPECT_EQ(c.ret, 0);
        EXPECT_GT(written, 0) << "the temporary was synced with nothing written to it";
        written_per_save.push_back(written);
        stage = SYNCED;
      } else if (stage == RENAMED && open_folders.count(fd) && open_folders[fd] == home_text) {
        EXPECT_EQ(c.ret, 0);
        stage = FOLDER_SYNCED;
      }
      continue;
    }
    if (c.name == "rename" || c.name == "renameat" || c.name == "renameat2") {
      const auto paths = quoted(c.args);
      if (paths.size() < 2) continue;
      if (paths[0] == tmp) {
        EXPECT_EQ(stage, SYNCED) << "the temporary was renamed before it was synced";
        EXPECT_EQ(paths[1], target);
        EXPECT_EQ(c.ret, 0);
        tmp_fd = -1;
        stage = RENAMED;
      } else {
        // Other renames are allowed, as long as none of them replaces data.json.
        EXPECT_NE(paths[1], target) << "data.json was replaced by something other than data.tmp";
      }
    }
  }
  EXPECT_EQ(stage, IDLE) << "the log ends in the middle of a save";
  EXPECT_EQ(answered, 1 + PATCHES);
  ASSERT_EQ(written_per_save.size(), std::size_t{1 + PATCHES});
  // The bytes written in the last save must equal data.json's size, so the file is that save's
  // temporary.
  EXPECT_EQ(written_per_save.back(), static_cast<long long>(fs::file_size(target)))
      << "the last save wrote other bytes to the temporary than data.json holds";
  // The first 20 000 characters of the log help read a failed order.
  if (HasFailure()) std::cout << text.substr(0, 20000);
}

// ---------------------------------------------------------------------------------------------
// A full disk

class SavingE2eFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mounting the small tmpfs needs privileges, so without them the test is skipped.
    if (!disk_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  }

  testkit::TempDir dir_;
  // Declared after dir_, so it is built on dir_'s path and torn down before dir_.
  testkit::SmallDisk disk_{dir_.path()};
};

// Every file under the folder whose name ends in ".tmp".
std::vector<std::string> temporaries_under(const fs::path& folder) {
  std::vector<std::string> out;
  // Recursive, so a temporary left inside the backup folder is found too.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().string().ends_with(".tmp"))
      out.push_back(entry.path().string());
  return out;
}

TEST_F(SavingE2eFullDisk, Saving_DiskFull_SaveRefusedFileUntouched_ThenSucceedsOnceSpaceIsFree) {
  // Whole saves made before the disk fills: the first creates the world, a second one also
  // makes today's day copy and the short-term copy, so that the next save goes straight to
  // data.tmp.
  struct Case {
    const char* what;
    int saves_before;
  };
  const Case cases[] = {
      {"the day copy is still to be made", 1},
      {"the day copy is made: the temporary itself meets the full disk", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own home on the small disk, and it is removed at the end of the case.
    const auto home = disk_ / ("home" + std::to_string(c.saves_before));
    const auto data = home / "data.json";
    // Held in an optional so the server can be destroyed before its folder is removed.
    std::optional<testkit::Server> server;
    server.emplace(home);
    const auto port = server->port();

    auto old_doc = world_with_topics(3);
    std::int64_t old_rev = 0;
    for (int k = 0; k < c.saves_before; ++k) {
      // 300 000 characters per save make the file large enough that the later saves need real
      // space.
      old_doc["pad"] = padding(k, 300 * 1000);
      const auto r = save_whole(port, old_doc);
      ASSERT_TRUE(acknowledged(r)) << r.raw;
      old_rev = int_at(*answer_object(r), "rev");
    }
    // Exists and is non-empty only after the second save, as the assertion below requires.
    const bool day_copy_made =
        fs::exists(home / "バックアップ") && !fs::is_empty(home / "バックアップ");
    ASSERT_EQ(day_copy_made, c.saves_before > 1);
    const auto old_bytes = testkit::read_text(data);

    // fill must report a non-zero amount taken.
    ASSERT_GT(disk_.fill(), 0u);

    auto new_doc = world_with_topics(3);
    new_doc["pad"] = padding(7, 400 * 1000);
    // The patch builds on the last acknowledged revision, so a failure cannot be blamed on a
    // conflict.
    const json::object patch = {{"base", old_rev}, {"meta", {{"pad", padding(8, 450 * 1000)}}}};
    struct Attempt {
      const char* what;
      std::function<Reply()> send;
    };
    // The same whole save is tried twice. After one failure, a second one must also fail without
    // damage.
    const Attempt attempts[] = {
        {"whole save", [&] { return save_whole(port, new_doc); }},
        {"patch", [&] { return save_patch(port, patch); }},
        {"whole save again", [&] { return save_whole(port, new_doc); }},
    };
    for (const auto& a : attempts) {
      SCOPED_TRACE(a.what);
      const auto r = a.send();
      // Either no answer or any non-200 status is accepted as a refusal.
      EXPECT_FALSE(r.answered && r.status == 200) << r.raw.substr(0, 300);
      EXPECT_EQ(testkit::read_text(data), old_bytes) << "data.json changed";
      EXPECT_FALSE(fs::exists(home / "data.tmp")) << "data.tmp was left behind";
      EXPECT_EQ(temporaries_under(home), std::vector<std::string>{});
      EXPECT_EQ(world_from_server(port), parse_json(old_bytes));
      // A refused save must not use up a revision, or the later save would not land on old_rev+1.
      EXPECT_EQ(rev_from_server(port), old_rev) << "a failed save moved the revision";
    }

    // Room again: the same saves succeed, on top of the old revision.
    disk_.free_space();
    const auto saved = save_whole(port, new_doc);
    ASSERT_TRUE(acknowledged(saved)) << saved.raw;
    // Right after the failures, the next revision is still old_rev+1.
    EXPECT_EQ(int_at(*answer_object(saved), "rev"), old_rev + 1);
    auto expect = new_doc;
    expect["rev"] = old_rev + 1;
    EXPECT_EQ(parse_json(testkit::read_text(data)), json::value(expect));

    // Same patch, re-based on the revision just saved.
    json::object next_patch = patch;
    next_patch["base"] = old_rev + 1;
    const auto patched = save_patch(port, next_patch);
    ASSERT_TRUE(acknowledged(patched)) << patched.raw;
    EXPECT_EQ(int_at(*answer_object(patched), "rev"), old_rev + 2);
    expect["rev"] = old_rev + 2;
    // The patch's meta pad is expected as the document's top-level "pad".
    expect["pad"] = padding(8, 450 * 1000);
    EXPECT_EQ(parse_json(testkit::read_text(data)), json::value(expect));
    EXPECT_EQ(world_from_server(port), json::value(expect));
    EXPECT_FALSE(fs::exists(home / "data.tmp"));
    // The server is destroyed before its home is removed.
    server.reset();
    fs::remove_all(home);
  }
}

}  // namespace
