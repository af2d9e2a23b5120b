#pragma once
// Short messages at the bottom of the console window, one at a time: each
// fades in, stays, fades out, and then the next waiting one is shown.
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

#include "ConsoleWindow.h"

class QFont;

struct ToastTiming {
  int fadeInMs = 300;
  int holdMs = 3000;
  int fadeOutMs = 300;
};

class ToastQueueManager : public QObject {
  Q_OBJECT

 public:
  // The window provider answers the window the toasts go to; a toast goes
  // into its content (the central widget of a main window) while it is
  // shown. Without a provider that is the key window, the console window.
  explicit ToastQueueManager(ConsoleWindowProvider window = {}, ToastTiming timing = {});

  // The process-wide queue, made on first use and living on the main thread.
  static ToastQueueManager& shared();

  // From any thread; the message is appended on the main thread.
  void enqueueToast(const QString& message);
  // Shows the next message unless one is showing.
  void showNextToast();
  // Builds and animates one toast; completion runs once the toast is gone, at
  // once when there is no shown window to put it in.
  void showToast(const QString& message, std::function<void()> completion);

  bool isShowing() const { return m_IsShowing; }
  qsizetype queuedCount() const { return m_Queue.size(); }

  // Toast size for a message: width from its character count, height from the
  // wrapped label.
  static QSize toastSize(const QString& message);
  static QFont toastFont();

  static constexpr int kBottomMargin = 40;

 private:
  QWidget* contentView() const;

  ConsoleWindowProvider m_Window;
  ToastTiming m_Timing;
  QStringList m_Queue;
  bool m_IsShowing = false;
};
