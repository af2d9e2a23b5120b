#pragma once
// The application's delegate: builds the window with its controller, keeps
// the process running while the window is closed, brings the window back on
// a relaunch, and runs the termination sequence, which stops the engine
// before the process ends, however the program is asked to end (also when the
// X server goes away).
#include <QMainWindow>
#include <QObject>

class ViewController;

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  AppDelegate();
  ~AppDelegate() override;

  QMainWindow& window() { return m_Window; }
  ViewController& viewController() { return *m_ViewController; }

  void applicationDidFinishLaunching();

 public slots:
  void applicationShouldHandleReopen();
  // Runs the termination sequence (once) and ends the event loop.
  void applicationShouldTerminate();
  // Says so, runs the termination sequence and ends the process with status
  // 1, without destructors: they would use the lost connection.
  [[noreturn]] void applicationDisplayServerLost();

 private:
  QMainWindow m_Window;
  ViewController* m_ViewController = nullptr;
  bool m_Terminated = false;
};
