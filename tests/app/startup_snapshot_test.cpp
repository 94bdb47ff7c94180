/*
 * Checks that launch takes a snapshot of the seeded sample world before it opens the window. The
 * open_window seam lists the snapshots folder at the moment the window would open. Exactly one
 * entry must be there, holding the sample's main file and its world file.
 */
#include "app/launcher.hpp"

#include "backup/snapshots.hpp"
#include "core/layout.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

using testkit::read_text;
using testkit::write_text;

// The demo start snapshots the seeded worlds before the window (and any request) comes.
TEST(DemoStart, SnapshotOfTheSeededWorldsIsTakenBeforeTheWindowOpens) {
  testkit::TempDir bundle, home;
  const testkit::OwnUserFolders user;
  write_text(bundle / "sample" / "data.json", R"({"name": "sample"})");
  write_text(bundle / "sample" / "worlds" / "w1.json", R"({"name": "one"})");
  const auto data = home / "data";
  std::vector<fs::path> at_window;
  // The seam runs in place of a real window, so reading the folder inside it checks what exists
  // before any request can arrive.
  LauncherSeams seams{.open_window = [&](const std::string&) {
    for (const auto& e : fs::directory_iterator(vantorel::layout::snapshots(data)))
      at_window.push_back(e.path());
  }};
  launch(bundle.path(), data, seams);
  ASSERT_EQ(at_window.size(), 1u);
  EXPECT_EQ(read_text(at_window[0] / "data.json"), R"({"name": "sample"})");
  EXPECT_EQ(read_text(at_window[0] / "worlds" / "w1.json"), R"({"name": "one"})");
}

}  // namespace
}  // namespace vantorel::app
