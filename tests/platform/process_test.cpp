#include "platform/process.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform {
namespace {

using Outcome = ProcessResult::Outcome;

ProcessResult sh(const std::string& script, std::optional<std::string> input = std::nullopt,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", script};
  spec.input = std::move(input);
  spec.time_limit = limit;
  return run_process(spec);
}

TEST(Process, CapturesStdoutAndStderrTogetherWithExitCode) {
  const auto r = sh("echo out; echo err >&2; exit 3");
  EXPECT_EQ(r.outcome, Outcome::exited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(Process, SeparateStreamsKeepStderrApart) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "echo out; echo err >&2; head -c 300000 /dev/zero >&2; echo more"};
  spec.streams = Streams::separate;
  const auto r = run_process(spec);
  EXPECT_EQ(r.outcome, Outcome::exited);
  EXPECT_EQ(r.output, "out\nmore\n");
  ASSERT_EQ(r.error_output.size(), 4u + 300000u);  // a full stderr pipe must not stall stdout
  EXPECT_EQ(r.error_output.substr(0, 4), "err\n");
}

TEST(Process, LargeInputAndOutputDoNotDeadlock) {
  const std::string input(4 << 20, 'x');
  const auto r = sh("cat; cat /dev/null >&2", input);
  EXPECT_EQ(r.outcome, Outcome::exited);
  EXPECT_EQ(r.output.size(), input.size());
}

TEST(Process, StdinIsTheNullDeviceWithoutInput) {
  const auto r = sh("cat; echo done");
  EXPECT_EQ(r.output, "done\n");
}

TEST(Process, TimeLimitKillsTheChild) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = sh("echo started; sleep 30", std::nullopt, std::chrono::milliseconds(300));
  EXPECT_EQ(r.outcome, Outcome::timed_out);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Process, WorkingFolderAndMissingProgram) {
  testkit::TempDir dir;
  ProcessSpec spec;
  spec.argv = {"pwd"};
  spec.working_folder = dir.path();
  EXPECT_EQ(run_process(spec).output, std::filesystem::canonical(dir.path()).string() + "\n");
  spec.argv = {"vantorel-no-such-tool"};
  EXPECT_EQ(run_process(spec).outcome, Outcome::not_started);
}

}  // namespace
}  // namespace vantorel::platform

namespace vantorel::platform {
namespace {

TEST(Process, DiscardedOutput_EndsWhenTheToolExitsDespiteABackgroundChild) {
  ProcessSpec spec;
  // Like a clipboard owner: reads its input, leaves a child holding stdout, exits at once.
  spec.argv = {"sh", "-c", "cat >/dev/null; (sleep 30 &); exit 4"};
  spec.input = "text";
  spec.streams = Streams::discarded;
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_process(spec);
  EXPECT_EQ(r.outcome, ProcessResult::Outcome::exited);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vantorel::platform
