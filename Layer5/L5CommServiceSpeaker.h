/*
 * Builds one common part from the constructor arguments and hands it out, so identity, sending,
 * flow control and the timer of an audio viewer all run there.
 */
#pragma once
// The service of an identified audio viewer: only the common part.
#include "ItsviewServerCommService.h"
#include "L5CommServiceIdentifiedCommon.h"

class L5CommServiceSpeaker : public ItsviewServerCommServiceSpeaker {
 public:
  // No clock is passed on, so the common part uses its default.
  L5CommServiceSpeaker(L5CommunicationServiceCore* core, uint32_t connectionKind,
                       const std::wstring& deviceIdentification, const std::wstring& displayText,
                       const SmplHeader& identificationHeader, uint32_t idleWaitMs, uint32_t timerPeriodMs,
                       uint32_t inactivityTimeoutMs, uint32_t flowWindow, uint32_t flowWaitMs)
      : m_Common(core, connectionKind, deviceIdentification, displayText, identificationHeader, idleWaitMs,
                 timerPeriodMs, inactivityTimeoutMs, flowWindow, flowWaitMs) {}

  // Points to a member: it is valid only while this service lives.
  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return &m_Common; }
  L5CommServiceIdentifiedCommon& CommonPartGet() { return m_Common; }

 private:
  L5CommServiceIdentifiedCommon m_Common;
};
