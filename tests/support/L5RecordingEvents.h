#pragma once
// Records what layer 5 reports to the engine, with bounded waits for tests.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ItsviewServerCommunicationEvents.h"

class L5RecordingEvents : public ItsviewServerCommunicationEvents {
 public:
  struct Call {
    std::string name;  // operation, with "Desktop"/"Speaker" for the overloads
    void* service = nullptr;
    std::vector<int64_t> values;
    std::vector<float> floats;
    pid_t threadId = 0;  // of the thread that made the call
  };

  // False makes ConnectionIdentified refuse.
  void IdentifiedResultSet(bool result) { m_IdentifiedResult = result; }
  // While held, ConnectionIdentified waits after recording its call (the
  // receiver meanwhile holds its receive lock).
  void IdentifiedHoldSet(bool hold);

  std::vector<Call> CallsGet();
  // Waits (at most the limit) for a call with this name; false when none came.
  bool WaitFor(const std::string& name, Call* call = nullptr,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for a call with any of the names; the name found, or "" at the limit.
  std::string WaitForAny(const std::vector<std::string>& names,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  size_t CountGet(const std::string& name);

  bool ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) override;
  bool Disconnected(ItsviewServerCommServiceUnidentified* service) override;
  void ProtocolError() override;
  bool ConnectionIdentified(ItsviewServerCommServiceDesktop* service) override;
  bool ConnectionIdentified(ItsviewServerCommServiceSpeaker* service) override;
  void ConnectionClosed(ItsviewServerCommServiceDesktop* service, int32_t closeKind, int32_t reason) override;
  void ConnectionClosed(ItsviewServerCommServiceSpeaker* service, int32_t closeKind, int32_t reason) override;
  void ConnectionLost(ItsviewServerCommServiceDesktop* service) override;
  void ConnectionLost(ItsviewServerCommServiceSpeaker* service) override;
  void ConnectionConditionChange(ItsviewServerCommServiceIdentifiedCommon* common, int32_t condition) override;
  void DisplayStreamPaused(ItsviewServerCommServiceDesktop* service) override;
  void DisplayStreamResumed(ItsviewServerCommServiceDesktop* service) override;
  void DisplayRotationChanged(ItsviewServerCommServiceDesktop* service) override;
  void InputMouse(ItsviewServerCommServiceIdentifiedCommon* common, int32_t dx, int32_t dy, int32_t wheel,
                  int32_t flags, int32_t extra) override;
  void InputKeyboardHardware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code, int32_t value,
                             int32_t flags) override;
  void InputKeyboardSoftware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code, bool isUnicode) override;
  void InputTouch(ItsviewServerCommServiceIdentifiedCommon* common, int32_t count, uint32_t x, uint32_t y,
                  uint32_t flags, const uint32_t* furtherContacts, int32_t timestamp, int32_t clientWidth,
                  int32_t clientHeight, uint8_t touchFlag) override;
  void InputPen(ItsviewServerCommServiceIdentifiedCommon* common, bool inContact, bool eraser, bool barrelButton,
                bool inRange, float x, float y, float tilt1, float tilt2, float pressure, int32_t clientWidth,
                int32_t clientHeight) override;

 private:
  void Record_(Call call);
  // Records, then waits while held.
  bool Identified_(Call call);

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Call> m_Calls;
  bool m_IdentifiedResult = true;
  bool m_IdentifiedHeld = false;
};
