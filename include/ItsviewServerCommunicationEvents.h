#pragma once
// What the communication stack reports to the engine: accepted, identified and
// closed connections, connection conditions and viewer input. Every operation
// only queues work for the engine's main loop and never blocks on it.
#include <cstdint>

#include "ItsviewServerCommService.h"

class ItsviewServerCommunicationEvents {
 public:
  // False: the engine refused the connection; the caller keeps and cleans it up.
  virtual bool ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) = 0;
  virtual bool Disconnected(ItsviewServerCommServiceUnidentified* service) = 0;
  virtual void ProtocolError() = 0;
  // True hands the service to the engine; false leaves it with the caller.
  virtual bool ConnectionIdentified(ItsviewServerCommServiceDesktop* service) = 0;
  virtual bool ConnectionIdentified(ItsviewServerCommServiceSpeaker* service) = 0;
  virtual void ConnectionClosed(ItsviewServerCommServiceDesktop* service, int32_t closeKind, int32_t reason) = 0;
  virtual void ConnectionClosed(ItsviewServerCommServiceSpeaker* service, int32_t closeKind, int32_t reason) = 0;
  virtual void ConnectionLost(ItsviewServerCommServiceDesktop* service) = 0;
  virtual void ConnectionLost(ItsviewServerCommServiceSpeaker* service) = 0;
  virtual void ConnectionConditionChange(ItsviewServerCommServiceIdentifiedCommon* common, int32_t condition) = 0;
  virtual void DisplayStreamPaused(ItsviewServerCommServiceDesktop* service) = 0;
  virtual void DisplayStreamResumed(ItsviewServerCommServiceDesktop* service) = 0;
  virtual void DisplayRotationChanged(ItsviewServerCommServiceDesktop* service) = 0;
  virtual void InputMouse(ItsviewServerCommServiceIdentifiedCommon* common, int32_t dx, int32_t dy, int32_t wheel,
                          int32_t flags, int32_t extra) = 0;
  virtual void InputKeyboardHardware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code, int32_t value,
                                     int32_t flags) = 0;
  virtual void InputKeyboardSoftware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                                     bool isUnicode) = 0;
  // furtherContacts holds count - 1 contacts of three words each (x, y, flags).
  virtual void InputTouch(ItsviewServerCommServiceIdentifiedCommon* common, int32_t count, uint32_t x, uint32_t y,
                          uint32_t flags, const uint32_t* furtherContacts, int32_t timestamp, int32_t clientWidth,
                          int32_t clientHeight, uint8_t touchFlag) = 0;
  virtual void InputPen(ItsviewServerCommServiceIdentifiedCommon* common, bool inContact, bool eraser,
                        bool barrelButton, bool inRange, float x, float y, float tilt1, float tilt2, float pressure,
                        int32_t clientWidth, int32_t clientHeight) = 0;

  virtual ~ItsviewServerCommunicationEvents() = default;
};
