/*
 * Checks the decisions made before the desktop window opens: whether a display session exists,
 * whether a GPU render node is present, which web-engine variables to set, and which addresses
 * leave the page for the system browser. Each function takes its inputs as arguments: the OS, an
 * Environment built from a map, a folder path or URLs. That lets the cases be tabled and checked
 * without a real display.
 */
#include "app/window_setup.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantorel::app {
namespace {

using platform::Environment;
using platform::Os;

TEST(HasDisplay, LinuxNeedsAnX11OrWaylandSessionOtherSystemsAlwaysHaveOne) {
  struct Case {
    Os os;
    std::map<std::string, std::string> vars;
    bool display;
  };
  const Case cases[] = {
      {Os::linux, {}, false},
      {Os::linux, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {Os::linux, {{"DISPLAY", ":0"}}, true},
      {Os::linux, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {Os::macos, {}, true},
      {Os::windows, {}, true},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the trace tags each failure with the OS number and the variable
    // count.
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.os) << " with " << c.vars.size() << " vars");
    EXPECT_EQ(has_display(c.os, Environment(c.vars)), c.display);
  }
}

TEST(GpuUsable, OnlyARenderNodeCounts) {
  testkit::TempDir dri;
  EXPECT_FALSE(gpu_usable(Os::linux, dri / "missing"));
  // The entries are empty files. A card entry alone leaves the GPU unusable, while a renderD entry
  // makes it usable.
  testkit::write_text(dri / "card0", "");  // a display controller without rendering
  EXPECT_FALSE(gpu_usable(Os::linux, dri.path()));
  testkit::write_text(dri / "renderD128", "");
  EXPECT_TRUE(gpu_usable(Os::linux, dri.path()));
  // On macOS the folder is not consulted, so even a missing path gives true.
  EXPECT_TRUE(gpu_usable(Os::macos, dri / "missing"));
}

TEST(WebEngineVariables, SandboxOffOnlyForRootSoftwareRenderingOnlyWithoutGpu) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  const Environment none;
  EXPECT_EQ(web_engine_variables(none, {.root = false, .gpu = true}), Vars{});
  EXPECT_EQ(web_engine_variables(none, {.root = true, .gpu = true}),
            (Vars{{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}));
  EXPECT_EQ(
      web_engine_variables(none, {.root = false, .gpu = false}),
      (Vars{{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}, {"QT_QUICK_BACKEND", "software"}}));

  // The user's own flags stay, and the switch is not given twice.
  const Environment own(
      std::map<std::string, std::string>{{"QTWEBENGINE_CHROMIUM_FLAGS", "--lang=ja"}});
  // An existing flags value is kept, and --disable-gpu is appended after a space. When the switch
  // is already there it is not repeated.
  EXPECT_EQ(web_engine_variables(own, {.gpu = false}).front().second, "--lang=ja --disable-gpu");
  const Environment already(
      std::map<std::string, std::string>{{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}});
  EXPECT_EQ(web_engine_variables(already, {.gpu = false}).front().second, "--disable-gpu");
  // A backend the user has already chosen is left alone, so only the flags variable comes back.
  const Environment chosen(std::map<std::string, std::string>{{"QT_QUICK_BACKEND", "opengl"}});
  EXPECT_EQ(web_engine_variables(chosen, {.gpu = false}),
            (Vars{{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}));
}

TEST(OpensInBrowser, OnlyWebAddresses) {
  for (const char* url : {"http://example.invalid/", "https://example.invalid/x?q=1"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(opens_in_browser(url));
  }
  for (const char* url :
       {"", "about:blank", "mailto:x@example.invalid", "file:///etc/passwd", "javascript:alert(1)",
        "ftp://example.invalid/", "httpx://a", "http:/a"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(opens_in_browser(url));
  }
}

TEST(LeavesSite, SameSchemeHostAndPortStays) {
  struct Case {
    const char* target;
    bool leaves;
  };
  const char* page = "http://127.0.0.1:8123/";
  // The scheme compares without case. A different port, scheme or host name leaves the site, even
  // localhost against 127.0.0.1. An unparsable target also counts as leaving.
  const Case cases[] = {
      {"http://127.0.0.1:8123/other#here", false},
      {"HTTP://127.0.0.1:8123/x", false},
      {"http://127.0.0.1:8124/", true},
      {"https://127.0.0.1:8123/", true},
      {"http://localhost:8123/", true},
      {"https://example.invalid/", true},
      {"not a url", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(leaves_site(page, c.target), c.leaves);
  }
  // Default ports count as written out; host names compare without case.
  EXPECT_FALSE(leaves_site("https://Example.invalid/a", "https://example.invalid:443/b"));
  EXPECT_FALSE(leaves_site("http://localhost:80/", "http://LOCALHOST/"));
  // A page without a host, such as about:blank, never counts as the same site.
  EXPECT_TRUE(leaves_site("about:blank", "http://localhost/"));
}

}  // namespace
}  // namespace vantorel::app
