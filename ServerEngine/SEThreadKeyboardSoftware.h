#pragma once
// Types viewers' software keys on a thread of its own, one at a time in the
// order they came, each as a stroke with its pause between down and up, so
// that a viewer typing fast holds up neither the main loop nor, through it,
// any other viewer. A connection has at most as many keys waiting here as the
// main loop's queue lets it have pending there; further ones are dropped.
#include <cstdint>

#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"
#include "SEMainCommandQueue.h"

class ItsviewLibServerEvents;
class ItsviewServerCommServiceIdentifiedCommon;

class SEThreadKeyboardSoftware : public PLSThreadBase {
 public:
  explicit SEThreadKeyboardSoftware(ItsviewLibServerEvents* events) : m_pEvents(events) {}
  // Drops the keys still waiting and ends the thread.
  ~SEThreadKeyboardSoftware() override;

  // Queues one key (the main-loop command code it came with, and what the
  // events object's OnEvtDeviceKeyboardSoftKey takes); the thread starts with
  // the first. False when the key was dropped. One submitting thread only.
  bool KeySubmit(ItsviewServerCommServiceIdentifiedCommon* source, int32_t commandCode, int32_t code, uint32_t flags);

 protected:
  void Run() override;

 private:
  using PLSThreadBase::Start;
  bool KeyNext_(SEMainCommand& key);

  ItsviewLibServerEvents* m_pEvents;
  bool m_Started = false;
  PLANotificationQueue m_Notifications;
  PLSLockLightWeight m_Lock;
  SEMainCommandQueue m_Keys;  // first: the key's code, second: its flags
};
