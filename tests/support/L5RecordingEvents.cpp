/*
 * Turns layer 5 callbacks into stored calls that a test thread can wait for by name. Each callback
 * packs its arguments into a Call, and Record_ stamps the thread, appends it under the lock and
 * wakes the waiters. The identification callbacks can then stay blocked until the test lifts the
 * hold. Calls are not removed, so a wait also matches calls made before it began.
 */
#include "L5RecordingEvents.h"

#include "ThreadBlocked.h"

void L5RecordingEvents::Record_(Call call) {
  // Must run on the reporting thread, before the call is stored; the callbacks leave this field
  // out of their initializers.
  call.threadId = ThreadIdGet();
  {
    std::lock_guard guard(m_Lock);
    m_Calls.push_back(std::move(call));
  }
  m_Changed.notify_all();
}

std::vector<L5RecordingEvents::Call> L5RecordingEvents::CallsGet() {
  std::lock_guard guard(m_Lock);
  // Returns a copy, so the test can read it while further calls arrive.
  return m_Calls;
}

size_t L5RecordingEvents::CountGet(const std::string& name) {
  std::lock_guard guard(m_Lock);
  size_t count = 0;
  for (const Call& call : m_Calls) count += call.name == name;
  return count;
}

// Finds the earliest call of that name. A second wait for the same name returns the same call at
// once, so a repeated event has to be detected with CountGet or CallsGet.
bool L5RecordingEvents::WaitFor(const std::string& name, Call* call, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_Lock);
  const Call* found = nullptr;
  const bool seen = m_Changed.wait_for(lock, limit, [&] {
    for (const Call& candidate : m_Calls)
      if (candidate.name == name) {
        found = &candidate;
        return true;
      }
    return false;
  });
  // found points into m_Calls, where an append may move the elements. The copy is valid because
  // wait_for returns with the lock held again.
  if (seen && call) *call = *found;
  return seen;
}

// The earliest recorded call decides, not the order of names: after ConnectedUnidentified and then
// ProtocolError, asking for {"ProtocolError", "ConnectedUnidentified"} gives
// "ConnectedUnidentified".
std::string L5RecordingEvents::WaitForAny(const std::vector<std::string>& names, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_Lock);
  std::string found;
  // The result can be ignored because found stays empty unless the condition matched.
  m_Changed.wait_for(lock, limit, [&] {
    for (const Call& candidate : m_Calls)
      for (const std::string& name : names)
        if (candidate.name == name) {
          found = name;
          return true;
        }
    return false;
  });
  return found;
}

bool L5RecordingEvents::ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) {
  Record_({"ConnectedUnidentified", service, {}, {}});
  return true;
}

bool L5RecordingEvents::Disconnected(ItsviewServerCommServiceUnidentified* service) {
  Record_({"Disconnected", service, {}, {}});
  return true;
}

void L5RecordingEvents::ProtocolError() { Record_({"ProtocolError", nullptr, {}, {}}); }

void L5RecordingEvents::IdentifiedHoldSet(bool hold) {
  {
    std::lock_guard guard(m_Lock);
    m_IdentifiedHeld = hold;
  }
  m_Changed.notify_all();
}

// Recording comes before waiting, so WaitFor can see the call while this callback is still
// blocked.
bool L5RecordingEvents::Identified_(Call call) {
  Record_(std::move(call));
  std::unique_lock lock(m_Lock);
  // This wait has no limit: a test that sets the hold must lift it, or the calling thread stays
  // here.
  m_Changed.wait(lock, [&] { return !m_IdentifiedHeld; });
  // Read after the hold ends, so a result set during the hold, before lifting it, is the one
  // returned.
  return m_IdentifiedResult;
}

bool L5RecordingEvents::ConnectionIdentified(ItsviewServerCommServiceDesktop* service) {
  return Identified_({"ConnectionIdentifiedDesktop", service, {}, {}});
}

bool L5RecordingEvents::ConnectionIdentified(ItsviewServerCommServiceSpeaker* service) {
  return Identified_({"ConnectionIdentifiedSpeaker", service, {}, {}});
}

void L5RecordingEvents::ConnectionClosed(ItsviewServerCommServiceDesktop* service, int32_t closeKind,
                                         int32_t reason) {
  Record_({"ConnectionClosedDesktop", service, {closeKind, reason}, {}});
}

void L5RecordingEvents::ConnectionClosed(ItsviewServerCommServiceSpeaker* service, int32_t closeKind,
                                         int32_t reason) {
  Record_({"ConnectionClosedSpeaker", service, {closeKind, reason}, {}});
}

void L5RecordingEvents::ConnectionLost(ItsviewServerCommServiceDesktop* service) {
  Record_({"ConnectionLostDesktop", service, {}, {}});
}

void L5RecordingEvents::ConnectionLost(ItsviewServerCommServiceSpeaker* service) {
  Record_({"ConnectionLostSpeaker", service, {}, {}});
}

void L5RecordingEvents::ConnectionConditionChange(ItsviewServerCommServiceIdentifiedCommon* common,
                                                  int32_t condition) {
  // service is an untyped pointer; here it holds the address passed as common, not one passed as a
  // desktop or speaker service.
  Record_({"ConnectionConditionChange", common, {condition}, {}});
}

void L5RecordingEvents::DisplayStreamPaused(ItsviewServerCommServiceDesktop* service) {
  Record_({"DisplayStreamPaused", service, {}, {}});
}

void L5RecordingEvents::DisplayStreamResumed(ItsviewServerCommServiceDesktop* service) {
  Record_({"DisplayStreamResumed", service, {}, {}});
}

void L5RecordingEvents::DisplayRotationChanged(ItsviewServerCommServiceDesktop* service) {
  Record_({"DisplayRotationChanged", service, {}, {}});
}

void L5RecordingEvents::InputMouse(ItsviewServerCommServiceIdentifiedCommon* common, int32_t dx, int32_t dy,
                                   int32_t wheel, int32_t flags, int32_t extra) {
  Record_({"InputMouse", common, {dx, dy, wheel, flags, extra}, {}});
}

void L5RecordingEvents::InputKeyboardHardware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                                              int32_t value, int32_t flags) {
  Record_({"InputKeyboardHardware", common, {code, value, flags}, {}});
}

void L5RecordingEvents::InputKeyboardSoftware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                                              bool isUnicode) {
  // isUnicode is stored as 0 or 1 in values[1].
  Record_({"InputKeyboardSoftware", common, {code, isUnicode}, {}});
}

void L5RecordingEvents::InputTouch(ItsviewServerCommServiceIdentifiedCommon* common, int32_t count, uint32_t x,
                                   uint32_t y, uint32_t flags, const uint32_t* furtherContacts, int32_t timestamp,
                                   int32_t clientWidth, int32_t clientHeight, uint8_t touchFlag) {
  Call call{"InputTouch", common, {count, x, y, flags}, {}};
  // The first contact arrives as x, y and flags; each further one takes three words in
  // furtherContacts. A count of 3 copies 6 words, giving 4 + 6 + 4 = 14 values. With a count of 1
  // or less the array is not read.
  for (int32_t i = 0; i < 3 * (count - 1); ++i) call.values.push_back(furtherContacts[i]);
  // These four follow the contacts, so their index depends on count; find them from the end of
  // values.
  call.values.insert(call.values.end(), {timestamp, clientWidth, clientHeight, touchFlag});
  Record_(std::move(call));
}

void L5RecordingEvents::InputPen(ItsviewServerCommServiceIdentifiedCommon* common, bool inContact, bool eraser,
                                 bool barrelButton, bool inRange, float x, float y, float tilt1, float tilt2,
                                 float pressure, int32_t clientWidth, int32_t clientHeight) {
  // The booleans become 0 or 1 in values[0] to values[3], with the client size at 4 and 5. The
  // fractional arguments go to floats, which keeps them exact; pressure is floats[4].
  Record_({"InputPen",
           common,
           {inContact, eraser, barrelButton, inRange, clientWidth, clientHeight},
           {x, y, tilt1, tilt2, pressure}});
}
