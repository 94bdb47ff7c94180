#include "platform/home_lock.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform {
namespace {

TEST(HomeLock, OneOwnerAtATime_ItsPortReadableOnceWritten_FreeAgainWhenReleased) {
  testkit::TempDir home;
  EXPECT_EQ(home_port(home.path()), std::nullopt);
  {
    auto owner = HomeLock::take(home.path());
    ASSERT_TRUE(owner);
    EXPECT_FALSE(HomeLock::take(home.path())) << "a second taker is refused";
    owner->set_port(41234);
    EXPECT_EQ(home_port(home.path()), 41234);
    owner->set_port(80);
    EXPECT_EQ(home_port(home.path()), 80) << "the number is replaced whole";
  }
  EXPECT_EQ(home_port(home.path()), 80) << "the port stays while nobody else owns the home";
  auto next = HomeLock::take(home.path());
  EXPECT_TRUE(next) << "free once the owner is gone";
  EXPECT_EQ(home_port(home.path()), std::nullopt) << "a new owner has no port until it serves";
}

TEST(HomeLock, APortThatCannotBeReadIsNone) {
  testkit::TempDir home;
  for (const char* text : {"", "x\n", "0\n", "70000\n", "123"}) {
    SCOPED_TRACE(text);
    testkit::write_text(home.path() / "vantorel.lock", text);
    EXPECT_EQ(home_port(home.path()), std::nullopt);
  }
}

}  // namespace
}  // namespace vantorel::platform
