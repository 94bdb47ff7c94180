#include "platform/keychain.hpp"

#include "testkit/fake_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantorel::platform {
namespace {

using Argv = std::vector<std::string>;
const KeychainItem ITEM{"Vantorel", "anthropic-api-key", "Vantorel（Anthropic API キー）"};
const std::string KEY = "sk-ant-abcdefghijklmnopqrstuvwxyz";

bool mentions(const Argv& argv, const std::string& text) {
  return std::any_of(argv.begin(), argv.end(),
                     [&](const std::string& a) { return a.find(text) != std::string::npos; });
}

TEST(KeychainCommands, ReadAndRemoveFormsPerOs) {
  EXPECT_EQ(keychain_read_command(Os::macos, ITEM).argv,
            (Argv{"security", "find-generic-password", "-s", "Vantorel", "-a", "anthropic-api-key",
                  "-w"}));
  EXPECT_EQ(keychain_read_command(Os::linux, ITEM).argv,
            (Argv{"secret-tool", "lookup", "service", "Vantorel", "account", "anthropic-api-key"}));
  EXPECT_EQ(
      keychain_remove_command(Os::macos, ITEM).argv,
      (Argv{"security", "delete-generic-password", "-s", "Vantorel", "-a", "anthropic-api-key"}));
  EXPECT_EQ(keychain_remove_command(Os::linux, ITEM).argv,
            (Argv{"secret-tool", "clear", "service", "Vantorel", "account", "anthropic-api-key"}));
  for (const auto& command :
       {keychain_read_command(Os::windows, ITEM), keychain_remove_command(Os::windows, ITEM),
        keychain_store_command(Os::windows, ITEM, KEY)}) {
    EXPECT_TRUE(command.argv.empty());
    EXPECT_FALSE(command.unavailable.empty());
  }
  EXPECT_FALSE(keychain_read_command(Os::linux, ITEM).input);  // null device
}

TEST(KeychainCommands, StoreKeepsThePasswordOutOfTheArguments) {
  const auto on_linux = keychain_store_command(Os::linux, ITEM, KEY);
  EXPECT_EQ(on_linux.argv, (Argv{"secret-tool", "store", "--label=Vantorel（Anthropic API キー）",
                                 "service", "Vantorel", "account", "anthropic-api-key"}));
  EXPECT_EQ(on_linux.input, KEY);

  const auto on_macos = keychain_store_command(Os::macos, ITEM, KEY);
  EXPECT_EQ(on_macos.argv, (Argv{"security", "-i"}));
  EXPECT_EQ(on_macos.input,
            "add-generic-password -U -s \"Vantorel\" -a \"anthropic-api-key\" -l "
            "\"Vantorel（Anthropic API キー）\" -w \"" +
                KEY + "\"\n");
  EXPECT_FALSE(mentions(on_linux.argv, KEY));
  EXPECT_FALSE(mentions(on_macos.argv, KEY));
}

TEST(KeychainCommands, MacosStoreQuotesEachFieldAndRefusesLineBreaks) {
  const KeychainItem odd{"a \"b\" \\c", "acct", "label"};
  EXPECT_EQ(
      keychain_store_command(Os::macos, odd, "pw").input,
      "add-generic-password -U -s \"a \\\"b\\\" \\\\c\" -a \"acct\" -l \"label\" -w \"pw\"\n");
  // A line break would end the command and start another one.
  for (const auto& item : {KeychainItem{"svc\nx", "a", "l"}, KeychainItem{"s", "a\r", "l"}}) {
    const auto command = keychain_store_command(Os::macos, item, "pw");
    EXPECT_TRUE(command.argv.empty());
    EXPECT_FALSE(command.unavailable.empty());
  }
  EXPECT_TRUE(keychain_store_command(Os::macos, ITEM, "pw\nremove-keychain").argv.empty());
}

// The runner against a fake `secret-tool` that records its calls.
class KeychainRun : public ::testing::Test {
 protected:
  KeychainRun() { testkit::add_fake_secret_tool(tools); }
  Keychain keychain() {
    return Keychain(Os::linux, ITEM, [this](ProcessSpec spec) {
      spec.argv[0] = (tools.bin() / spec.argv[0]).string();
      return run_process(spec);
    });
  }
  void put_secret(const std::string& bytes) {
    testkit::write_text(tools.state() / "secret", bytes);
  }

  testkit::FakeTools tools;
};

TEST_F(KeychainRun, ReadGivesTheTrimmedPasswordOrNothing) {
  EXPECT_EQ(keychain().read(), "");  // lookup exits 1: no item
  put_secret("  " + KEY + "\n");
  EXPECT_EQ(keychain().read(), KEY);
  const auto calls = tools.calls("secret-tool");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Argv(calls[1].argv.begin() + 1, calls[1].argv.end()),
            (Argv{"lookup", "service", "Vantorel", "account", "anthropic-api-key"}));
}

TEST_F(KeychainRun, StoreSendsThePasswordOnStdinOnly) {
  const auto result = keychain().store(KEY);
  EXPECT_EQ(result.outcome, KeychainStore::Outcome::stored);
  const auto calls = tools.calls("secret-tool");
  ASSERT_EQ(calls.size(), 2u);  // the store, then the read-back
  EXPECT_EQ(calls[0].argv.at(1), "store");
  EXPECT_EQ(calls[0].input, KEY);
  EXPECT_EQ(calls[1].argv.at(1), "lookup");
  for (const auto& call : calls) EXPECT_FALSE(mentions(call.argv, KEY));
  EXPECT_EQ(keychain().read(), KEY);
  keychain().remove();
  EXPECT_EQ(keychain().read(), "");
  keychain().remove();  // removing what is not there is no failure
}

TEST_F(KeychainRun, FailedStoreGivesTheErrorOutputWithoutThePassword) {
  testkit::write_text(tools.state() / "store-error", "bad secret " + KEY + "\n");
  const auto result = keychain().store(KEY);
  EXPECT_EQ(result.outcome, KeychainStore::Outcome::failed);
  EXPECT_EQ(result.detail, "bad secret ***\n");
}

TEST_F(KeychainRun, StoreThatDoesNotReadBackFails) {
  tools.add("secret-tool", "exit 0");  // claims success, keeps nothing
  const auto result = keychain().store(KEY);
  EXPECT_EQ(result.outcome, KeychainStore::Outcome::failed);
  EXPECT_EQ(result.detail, "保存したキーを読み戻せませんでした");
}

TEST(KeychainMissingTool, ReadGivesNothingAndStoreReportsNotStarted) {
  const Keychain keychain(Os::linux, ITEM, [](ProcessSpec spec) {
    spec.argv[0] = "/nonexistent/vantorel-no-such-tool";
    return run_process(spec);
  });
  EXPECT_EQ(keychain.read(), "");
  EXPECT_EQ(keychain.store(KEY).outcome, KeychainStore::Outcome::not_started);
}

TEST(KeychainLimits, EveryRunHasTheTenSecondLimit) {
  std::vector<ProcessSpec> seen;
  const Keychain keychain(Os::macos, ITEM, [&](const ProcessSpec& spec) {
    seen.push_back(spec);
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::timed_out;
    return r;
  });
  EXPECT_EQ(keychain.read(), "");
  EXPECT_EQ(keychain.store(KEY).outcome, KeychainStore::Outcome::timed_out);
  keychain.remove();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& spec : seen) EXPECT_EQ(spec.time_limit, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vantorel::platform
