#pragma once
// The desktop window's main window (Qt). Lives on the main thread. Closing it, by its close
// button or by a stop signal (a logout), first lets the page finish (store what is typed, send
// what is pending) while the GUI stays responsive. When the page could not store everything,
// a dialog asks before closing; after a stop signal nobody is there to ask, and the page has
// kept its changes in its storage for the next start (where that storage lasts).

#include <QMainWindow>

class QMessageBox;
class QTimer;
class QVariant;
class QWebEnginePage;

namespace vantorel::app {

class MainWindow : public QMainWindow {
 public:
  ~MainWindow() override;

  // The page to ask; `lasting`: the page's storage is kept for the next start.
  void watch(QWebEnginePage* page, bool lasting);

  // A stop signal: finish (or let the finishing under way end), then close without asking.
  void stop();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Ask { no, yes };

  void finish(Ask ask);
  void answered(const QVariant& v, QTimer* look, int round, Ask ask);
  void finished(bool stored, Ask ask);
  // True when the user closes all the same.
  bool confirm_unsaved();

  QWebEnginePage* page_ = nullptr;
  QMessageBox* asking_ = nullptr;
  bool lasting_ = false;
  bool stop_asked_ = false;
  bool finishing_ = false;
  bool closing_ = false;
  int round_ = 0;
  int silent_ = 0;
};

}  // namespace vantorel::app
