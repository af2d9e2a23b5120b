#pragma once
#include <cstdint>
#include <vector>

#include "PLSEventManualReset.h"
#include "PLSLockLightWeight.h"

using PLA_NOTIFICATION = int32_t;
constexpr PLA_NOTIFICATION PLA_NOTIFICATION_TIMEOUT = 0;
constexpr PLA_NOTIFICATION PLA_NOTIFICATION_PRIORITY_01 = 1;
constexpr PLA_NOTIFICATION PLA_NOTIFICATION_PRIORITY_02 = 2;
constexpr PLA_NOTIFICATION PLA_NOTIFICATION_PRIORITY_03 = 3;
constexpr PLA_NOTIFICATION PLA_NOTIFICATION_PRIORITY_04 = 4;

// Coalescing queue of small notification codes, smallest first, one consumer.
class PLANotificationQueue {
 public:
  PLANotificationQueue();
  PLANotificationQueue(const PLANotificationQueue&) = delete;
  PLANotificationQueue& operator=(const PLANotificationQueue&) = delete;

  void Initialize();
  void RequestExit();
  void Submit(PLA_NOTIFICATION code);
  // False once exit was requested; code 0 when the wait timed out.
  bool GetNextAvailable(PLA_NOTIFICATION& code, uint32_t milliseconds);

 private:
  bool RemoveFirst_(PLA_NOTIFICATION& code);

  PLSLockLightWeight m_Lock;
  std::vector<PLA_NOTIFICATION> m_Pending;
  bool m_ExitRequested = false;
  PLSEventManualReset m_Event;
};
