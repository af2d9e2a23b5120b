#pragma once
// The main queue of the platform's dispatcher, run by the Qt loop: work that
// the engine or the console posts to it runs on the Qt main thread, in
// posting order.
#include <functional>

// Queues the task on the main queue; returns at once, from any thread.
void MainQueuePost(std::function<void()> task);

// While it lives, the Qt event loop of the thread that built it drains the
// main queue whenever work arrives.
class MainQueueQtPump {
 public:
  MainQueueQtPump();
  ~MainQueueQtPump();
  MainQueueQtPump(const MainQueueQtPump&) = delete;
  MainQueueQtPump& operator=(const MainQueueQtPump&) = delete;
};
