#include "app/main_window_qt.hpp"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <chrono>

namespace vantorel::app {

namespace {

// Asks the page to finish before the window goes: it turns text being typed into changes and
// sends what is pending, then says whether the back end holds everything. A page without the
// function (not the program's page, or not loaded) has nothing to keep.
constexpr const char* FINISH_SCRIPT = R"js(
window.__vantorelFinished = "working";
Promise.resolve(typeof window.vantorelFinish === "function" ? window.vantorelFinish() : true)
  .then((stored) => { window.__vantorelFinished = stored === true; },
        () => { window.__vantorelFinished = false; });
)js";
constexpr auto FINISH_LIMIT = std::chrono::seconds(5);
constexpr int FINISH_LOOK_MS = 100;

}  // namespace

// The page answers the scripts still under way when it goes, so it goes while this window is
// whole: QWidget's destructor would destroy it only after this class's part is gone.
MainWindow::~MainWindow() {
  finishing_ = false;
  delete takeCentralWidget();
}

void MainWindow::watch(QWebEnginePage* page, bool lasting) {
  page_ = page;
  lasting_ = lasting;
}

void MainWindow::stop() {
  stop_asked_ = true;
  if (asking_) return asking_->reject();
  if (!finishing_) finish(Ask::no);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_ || !page_) return event->accept();
  event->ignore();
  finish(Ask::yes);
}

void MainWindow::finish(Ask ask) {
  if (finishing_) return;
  finishing_ = true;
  const int round = ++round_;
  const auto deadline = std::chrono::steady_clock::now() + FINISH_LIMIT;
  page_->runJavaScript(QString::fromUtf8(FINISH_SCRIPT));
  auto* look = new QTimer(this);
  QObject::connect(look, &QTimer::timeout, this, [this, look, round, ask, deadline] {
    if (round != round_ || !finishing_) return look->deleteLater();
    if (std::chrono::steady_clock::now() > deadline) {
      look->deleteLater();
      return finished(false, ask);
    }
    page_->runJavaScript(
        QStringLiteral("window.__vantorelFinished"),
        [this, look, round, ask](const QVariant& v) { answered(v, look, round, ask); });
  });
  silent_ = 0;
  look->start(FINISH_LOOK_MS);
}

void MainWindow::answered(const QVariant& v, QTimer* look, int round, Ask ask) {
  if (round != round_ || !finishing_) return;
  // Not run at all: a page where no script of ours runs.
  if (!v.isValid()) ++silent_;
  if (v.typeId() != QMetaType::Bool && silent_ < 3) return;
  look->deleteLater();
  finished(v.typeId() != QMetaType::Bool || v.toBool(), ask);
}

void MainWindow::finished(bool stored, Ask ask) {
  finishing_ = false;
  // A stop signal, before or while the dialog is up, closes without asking.
  const bool ask_user = !stored && ask == Ask::yes && !stop_asked_;
  if (ask_user && !confirm_unsaved() && !stop_asked_) return;
  closing_ = true;
  close();
}

bool MainWindow::confirm_unsaved() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Vantorel"),
                  QStringLiteral("保存できていない変更があります。"), QMessageBox::NoButton, this);
  box.setInformativeText(
      lasting_
          ? QStringLiteral("本体に届いていない変更は、このコンピューターに残して、"
                           "次に開いたときに送り直します。いま閉じますか？")
          : QStringLiteral("このウィンドウはほかの Vantorel のウィンドウと並んで開いているので、"
                           "いま閉じると、本体に届いていない変更は失われます。閉じますか？"));
  auto* keep = box.addButton(QStringLiteral("閉じない"), QMessageBox::RejectRole);
  box.addButton(QStringLiteral("閉じる"), QMessageBox::DestructiveRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  asking_ = &box;
  box.exec();
  asking_ = nullptr;
  return box.clickedButton() != keep;
}

}  // namespace vantorel::app
