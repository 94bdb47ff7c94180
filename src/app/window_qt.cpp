// The desktop window on Qt WebEngine: one main window whose web view shows the back end's page.
// Pages opened from script and clicked links to other sites go to the user's browser.
#include "app/main_window_qt.hpp"
#include "app/window.hpp"
#include "app/window_setup.hpp"
#include "core/layout.hpp"
#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "platform/home_lock.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <optional>

namespace vantorel::app {

namespace {

constexpr int WIDTH = 1320;
constexpr int HEIGHT = 860;
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 600;

std::string text_of(const QUrl& url) {
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// Keeps the window on the program's own pages: a clicked link to another web site opens in the
// browser instead, where the user has tabs and a back button.
class Page : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (type != NavigationTypeLinkClicked || !main_frame) return true;
    const std::string target = text_of(url);
    if (!opens_in_browser(target) || !leaves_site(text_of(this->url()), target)) return true;
    QDesktopServices::openUrl(url);
    return false;
  }
};

// A window a page opens from script (window.open, a link with a target) never opens inside the
// program: a web address goes to the default browser, anything else is dropped.
void open_new_windows_in_browser(QWebEnginePage& page) {
  QObject::connect(&page, &QWebEnginePage::newWindowRequested,
                   [](QWebEngineNewWindowRequest& request) {
                     const QUrl url = request.requestedUrl();
                     if (opens_in_browser(text_of(url))) QDesktopServices::openUrl(url);
                     // A request that is not opened in a page is discarded by the engine.
                   });
}

// An embedded video may take the whole screen from its own button; the window follows it in
// and out of full screen.
void allow_fullscreen(QWebEnginePage& page, QWidget& window) {
  page.settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  QObject::connect(&page, &QWebEnginePage::fullScreenRequested, &window,
                   [&window](QWebEngineFullScreenRequest request) {
                     request.accept();
                     if (request.toggleOn()) {
                       window.showFullScreen();
                     } else {
                       window.showNormal();
                     }
                   });
}

// The page's storage (its last world and view, and changes not stored yet), kept between
// starts beside the data home. One window at a time has it (a second start opens a second
// window): `lock` holds it for this one, and a window that cannot have it keeps nothing.
struct Storage {
  std::optional<platform::HomeLock> lock;
  std::unique_ptr<QWebEngineProfile> profile;
};

Storage window_profile(const platform::Environment& env) {
  const auto where = platform::window_storage(platform::this_os(), env);
  Storage s;
  std::error_code ec;
  fs::create_directories(where.storage, ec);
  try {
    if (!ec) s.lock = platform::HomeLock::take(where.storage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: the window's storage cannot be locked: %s\n", e.what());
  }
  // A profile writes its first files into the application's data folder, which under the
  // program's own name would be the data home: it is made under the storage folder's name.
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QString::fromStdString(where.storage.filename().string()));
  s.profile = s.lock ? std::make_unique<QWebEngineProfile>(QStringLiteral("Vantorel"))
                     : std::make_unique<QWebEngineProfile>();
  QCoreApplication::setApplicationName(name);
  if (s.lock) {
    s.profile->setPersistentStoragePath(QString::fromStdString(where.storage.string()));
    s.profile->setCachePath(QString::fromStdString(where.cache.string()));
  }
  return s;
}

// Chromium reads these when the toolkit starts, so they are set before QApplication exists.
void prepare_engine(const platform::Environment& env) {
  const EngineConditions conditions{.root = platform::running_as_administrator(),
                                    .gpu = gpu_usable(platform::this_os())};
  for (const auto& [name, value] : web_engine_variables(env, conditions)) {
    platform::set_environment(name, value);
  }
}

void open_desktop_window(const std::string& url, const platform::Environment& env) {
  prepare_engine(env);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setApplicationName("Vantorel");
  static char name[] = "vantorel";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  QApplication toolkit(argc, argv);
  // The desktop entry's name: on Wayland the shell finds the window's icon and menu entry by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("vantorel"));
  toolkit.setWindowIcon(
      QIcon(QString::fromStdString((platform::program_folder() / layout::ICON).string())));
  // Outlives the window and its page (declared first, so destroyed last).
  const auto storage = window_profile(env);

  MainWindow window;
  window.setWindowTitle("Vantorel");
  window.resize(WIDTH, HEIGHT);
  window.setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  auto* view = new QWebEngineView(&window);
  auto* page = new Page(storage.profile.get(), view);
  view->setPage(page);
  window.watch(page, storage.lock.has_value());
  open_new_windows_in_browser(*page);
  allow_fullscreen(*page, window);
  window.setCentralWidget(view);
  QSocketNotifier stop(platform::stop_signal_fd(), QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &window, [&window] {
    platform::take_stop_signal();
    window.stop();
  });
  view->load(QUrl(QString::fromStdString(url)));
  window.show();
  toolkit.exec();
}

}  // namespace

void open_window(const std::string& url) {
  const auto env = platform::Environment::current();
  if (!has_display(platform::this_os(), env)) {
    std::fprintf(stderr,
                 "Vantorel: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so no "
                 "window can be opened\n");
    std::fflush(stderr);
    return open_terminal_window(url);
  }
  open_desktop_window(url, env);
}

}  // namespace vantorel::app
