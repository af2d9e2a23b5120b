/*
 * Embeds one common part and keeps the display values of the same viewer beside it. Identity,
 * sending and the connection timer live in that part, so this class adds only what a picture
 * needs. The receiver writes the rotation while other code may read it, which is why that value is
 * atomic.
 */
#pragma once
// The display service of an identified display viewer: what the viewer asked
// for (resolutions, frame rate, encoder settings) and its frame flow control.
#include <atomic>

#include "ItsviewCommLayer4IdentificationData.h"
#include "ItsviewCommLayer4TransportInstance.h"
#include "ItsviewServerCommService.h"
#include "L5CommServiceIdentifiedCommon.h"

class L5CommServiceDesktop : public ItsviewServerCommServiceDesktop {
 public:
  L5CommServiceDesktop(L5CommunicationServiceCore* core, uint32_t connectionKind,
                       const std::wstring& deviceIdentification, const std::wstring& displayText,
                       const SmplHeader& identificationHeader, uint32_t idleWaitMs, uint32_t timerPeriodMs,
                       uint32_t inactivityTimeoutMs, uint32_t flowWindow, uint32_t flowWaitMs,
                       L5ThreadTimerConnectionReset::ClockMsGet clock = nullptr);

  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override;
  void FlowControlStart() override;
  void FlowControlWait() override;
  void FlowControlReset() override;
  int32_t RotationGet() override;
  int32_t ResolutionCountGet() override;
  int32_t ResolutionWidthGet(uint32_t index) override;
  int32_t ResolutionHeightGet(uint32_t index) override;
  int32_t FramesPerSecondGet() override;
  void EdidGet(const uint8_t*& data, int32_t& length) override;
  void EncoderSettingsGet(int32_t& encodingType, bool& enforced, int32_t& quality, int32_t& subsampling) override;
  void FragmentSettingsGet(int32_t encodingType, int32_t& fragmentCount, bool& updateRectangles) override;
  // The flag is cleared by the read, so a second call gives false until more frames are dropped.
  bool FrameRefreshTake() override { return m_Common.FrameRefreshTake(); }

  L5CommServiceIdentifiedCommon& CommonPartGet() { return m_Common; }
  // The receiver stores each rotation the viewer sends before it reports it.
  void RotationStore(int32_t rotation) { m_PendingRotation = rotation; }
  bool ConnectionParametersSet(ItsviewCommLayer4TransportInstance* transport);

 private:
  // Declared first, so it is built before the display fields and destroyed after them.
  L5CommServiceIdentifiedCommon m_Common;
  // Stays at -1 until RotationStore is called.
  std::atomic<int32_t> m_PendingRotation{-1};
  int32_t m_CountResolutions = 0;
  // An index must stay below IDENTIFICATION_COUNT_RESOLUTIONS_MAX, the fixed size of both arrays.
  int32_t m_ResolutionWidth[IDENTIFICATION_COUNT_RESOLUTIONS_MAX] = {};
  int32_t m_ResolutionHeight[IDENTIFICATION_COUNT_RESOLUTIONS_MAX] = {};
  int32_t m_FramesPerSecond;
  int32_t m_Quality;
  int32_t m_Subsampling;
  int32_t m_Compression;
};
