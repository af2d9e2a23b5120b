/*
 * Declares the bridge between connection callbacks and the main loop. The public methods take a
 * report, pack it and go through Submit_, or through SubmitOwned_ when a record must be allocated.
 * The one piece of state is the handler pointer, so reports do not depend on one another here.
 */
#pragma once
// Turns every report of the communication stack into one main-loop command
// with a copied payload; never waits for the command to run.
#include "ItsviewServerCommunicationEvents.h"

class SEThreadMainEventHandler;

class SECommunicationEvents : public ItsviewServerCommunicationEvents {
 public:
  explicit SECommunicationEvents(SEThreadMainEventHandler* handler);

  // The bool results say whether the main loop accepted the command, not whether it has run. The
  // void reports can only trace a refusal.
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
  void InputKeyboardSoftware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                             bool isUnicode) override;
  // furtherContacts may be null, which leaves just the first contact; otherwise it must hold three
  // values for each contact after the first, up to seven contacts.
  void InputTouch(ItsviewServerCommServiceIdentifiedCommon* common, int32_t count, uint32_t x, uint32_t y,
                  uint32_t flags, const uint32_t* furtherContacts, int32_t timestamp, int32_t clientWidth,
                  int32_t clientHeight, uint8_t touchFlag) override;
  void InputPen(ItsviewServerCommServiceIdentifiedCommon* common, bool inContact, bool eraser, bool barrelButton,
                bool inRange, float x, float y, float tilt1, float tilt2, float pressure, int32_t clientWidth,
                int32_t clientHeight) override;

 private:
  // Returns false when the handler refuses the command. A payload passed directly then still
  // belongs to the caller.
  bool Submit_(int32_t code, void* service, int32_t first = 0, int32_t second = 0, void* payload = nullptr);
  // Submits with a payload it made; frees the payload when refused.
  template <typename Payload>
  bool SubmitOwned_(int32_t code, void* service, int32_t first, Payload* payload);
  // Queues the service as its own interface type, which the loop casts back to.
  template <typename Service>
  bool Identified_(int32_t code, Service* service);

  // Not owned: nothing here deletes it, so it must outlive this object.
  SEThreadMainEventHandler* m_pThreadMainEventHandler;
};
