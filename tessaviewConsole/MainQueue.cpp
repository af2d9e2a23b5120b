#include "MainQueue.h"

#include <QCoreApplication>
#include <atomic>

#include "PlatformDispatch.h"

namespace {

// One queued drain at a time: a burst of posts wakes the loop once.
std::atomic<bool> g_DrainQueued{false};

void Drain() {
  g_DrainQueued = false;
  platform::MainQueueDrain();
}

}  // namespace

void MainQueuePost(std::function<void()> task) { platform::Dispatcher().PostMain(std::move(task)); }

MainQueueQtPump::MainQueueQtPump() {
  platform::MainQueueSetWakeHook([] {
    if (!g_DrainQueued.exchange(true))
      QMetaObject::invokeMethod(QCoreApplication::instance(), &Drain, Qt::QueuedConnection);
  });
  // Work posted before the pump existed.
  Drain();
}

MainQueueQtPump::~MainQueueQtPump() { platform::MainQueueSetWakeHook(nullptr); }
