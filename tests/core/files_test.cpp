/*
 * Checks replace_file, which writes through the given temporary path before the target takes the
 * new bytes, and read_file_if_exists.
 */
#include "core/files.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(Files, ReplaceFile_WritesAtomicallyAndLeavesNoTemporary) {
  testkit::TempDir dir;
  const auto target = dir / "data.json";
  const auto tmp = dir / "data.tmp";
  // The same temporary name is used twice, so the first call must not leave it behind and block
  // the second.
  replace_file(target, tmp, "one");
  replace_file(target, tmp, "two");
  EXPECT_EQ(read_file(target), "two");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(Files, ReplaceFile_FailureLeavesTargetUntouched) {
  testkit::TempDir dir;
  const auto target = dir / "data.json";
  replace_file(target, dir / "data.tmp", "kept");
  // The temporary cannot be made inside a folder that does not exist.
  EXPECT_THROW(replace_file(target, dir / "missing" / "data.tmp", "lost"), std::system_error);
  EXPECT_EQ(read_file(target), "kept");
}

TEST(Files, ReadIfExists_DistinguishesMissingFromUnreadable) {
  testkit::TempDir dir;
  EXPECT_EQ(read_file_if_exists(dir / "none"), std::nullopt);
  // nullopt only means the path does not exist; a path that exists but cannot be read as a file,
  // such as a folder, throws.
  EXPECT_THROW(read_file_if_exists(dir.path()), std::system_error);  // a folder
}

}  // namespace
}  // namespace vantorel::core
