#pragma once
// Reports of the virtual monitors to the engine's main loop. Each operation
// only queues a command; any thread may call them.
#include <string>

class SEThreadMainEventHandler;

class SEDeviceEvents {
 public:
  void MainEventHandlerSet(SEThreadMainEventHandler* handler);
  // The monitor's touch and pen devices must go.
  void OnUnplugged(const std::wstring& monitorName);
  void OnVisibility(const std::wstring& monitorName, bool visible, bool firstFramePending);
  void OnVisibleNotify(bool visible);

 private:
  SEThreadMainEventHandler* m_pThreadMainEventHandler = nullptr;
};
