#pragma once
// Types viewers' software keys on a thread of their own, each as a stroke with
// its pause between down and up, so that a viewer typing fast holds up
// neither the main loop nor, through it, any other viewer. Each connection's
// keys are typed in the order they came, the connections taking turns key by
// key: a long paste delays another viewer's typing by a key stroke, not by the
// paste. A connection has at most as many keys waiting here as the main loop's
// queue lets it have pending there; further ones are dropped.
// Each key typed is reported back to the loop, which holds the connection's
// later input until its keys are typed.
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"
#include "SEMainCommandQueue.h"

class ItsviewLibServerEvents;
class ItsviewServerCommServiceIdentifiedCommon;
class SEThreadMainEventHandler;

class SEThreadKeyboardSoftware : public PLSThreadBase {
 public:
  SEThreadKeyboardSoftware(ItsviewLibServerEvents* events, SEThreadMainEventHandler* loop)
      : m_pEvents(events), m_pLoop(loop) {}
  // Drops the keys still waiting and ends the thread.
  ~SEThreadKeyboardSoftware() override;

  // Queues one key (the main-loop command code it came with, and what the
  // events object's OnEvtDeviceKeyboardSoftKey takes); the thread starts with
  // the first. Once typed, the key is reported to the loop as command
  // SE_MAIN_CMD_SOFT_KEY_TYPED with the source and the token. False when the
  // key was dropped. One submitting thread only.
  bool KeySubmit(ItsviewServerCommServiceIdentifiedCommon* source, uint64_t token, int32_t commandCode, int32_t code,
                 uint32_t flags);
  // Drops the keys of the source (gone), or all, not typed yet; the key being
  // typed is still typed and reported.
  void Drop(const void* source);
  void DropAll();

 protected:
  void Run() override;

 private:
  using PLSThreadBase::Start;
  bool KeyNext_(SEMainCommand& key);

  ItsviewLibServerEvents* m_pEvents;
  SEThreadMainEventHandler* m_pLoop;
  bool m_Started = false;
  PLANotificationQueue m_Notifications;
  PLSLockLightWeight m_Lock;
  // By connection; first: the key's code, second: its flags, value: the token.
  std::unordered_map<const void*, SEMainCommandQueue> m_Keys;
  // The connections with keys waiting, each once, the next to type first.
  std::deque<const void*> m_Turns;
};
