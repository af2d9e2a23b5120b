#pragma once
// The part display and speaker services share: identity, message factory,
// flow control and the connection-reset timer of one identified connection.
#include <atomic>
#include <string>

#include "ItsviewServerCommService.h"
#include "L5ProtocolFlowControl.h"
#include "L5ThreadTimerConnectionReset.h"
#include "L5TransmitBufferFactory.h"
#include "L5TransmitFrameObserver.h"
#include "SmplHeader.h"

class L5CommunicationServiceCore;

class L5CommServiceIdentifiedCommon : public ItsviewServerCommServiceIdentifiedCommon,
                                      public L5ConnectionResetTarget,
                                      public L5TransmitFrameObserver {
 public:
  // Holds one reference on the core for its whole life.
  L5CommServiceIdentifiedCommon(L5CommunicationServiceCore* core, uint32_t connectionKind,
                                const std::wstring& deviceIdentification, const std::wstring& displayText,
                                const SmplHeader& identificationHeader, uint32_t idleWaitMs, uint32_t timerPeriodMs,
                                uint32_t inactivityTimeoutMs, uint32_t flowWindow, uint32_t flowWaitMs,
                                L5ThreadTimerConnectionReset::ClockMsGet clock = nullptr);
  ~L5CommServiceIdentifiedCommon() override;
  L5CommServiceIdentifiedCommon(const L5CommServiceIdentifiedCommon&) = delete;
  L5CommServiceIdentifiedCommon& operator=(const L5CommServiceIdentifiedCommon&) = delete;

  void Disconnect(bool noWait) override;
  const std::wstring& DeviceIdentificationGet() override;
  const std::wstring& DeviceNameGet() override;
  void ConnectionInfoGet(int32_t& connectionType, int32_t& osType) override;
  void IdentificationWordsGet(int16_t& word1, uint16_t& word2) override;
  bool IsEncrypted() override;
  ItsviewCommSvcTransmitBufferFactory* TransmitBufferFactoryGet() override;
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) override;
  bool TransmitError(int32_t code) override;
  bool TransmitFragmentReset() override;
  void AdmissionPlaceRelease() override;

  L5TransmitBufferFactory& FactoryGet() { return m_TransmitBufferFactory; }
  const L5ProtocolFlowControl& FlowControlGet() const { return m_FlowControl; }
  bool ConnectionTimerStart();
  void ConnectionTimerStop();
  void FlowControlStart();
  void FlowControlFrameWait();
  void FlowControlReset();
  // acknowledged: a frame acknowledgement, else a viewer activity ping.
  void ClientActivityReport(bool acknowledged);
  void CongestionReport() override;
  void FrameHandedOut() override;
  void FramesDropped(uint32_t count) override;
  // True once after frames were dropped: the next frame must bring the whole
  // picture again.
  bool FrameRefreshTake() { return m_FrameRefreshWanted.exchange(false); }

 private:
  L5CommunicationServiceCore* m_pCore;
  L5TransmitBufferFactory m_TransmitBufferFactory;
  L5ProtocolFlowControl m_FlowControl;
  L5ThreadTimerConnectionReset m_TimerConnectionReset;
  std::wstring m_DeviceIdentification;
  std::wstring m_DisplayText;
  int32_t m_ConnectionType;
  int32_t m_OsType;
  int16_t m_IdentificationWord1;
  uint16_t m_IdentificationWord2;
  uint32_t m_InactivityTimeoutMs;
  std::atomic<uint64_t> m_FrameNumber{0};  // of the frame being sent, counted by FlowControlStart
  std::atomic<bool> m_FrameRefreshWanted{false};
};
