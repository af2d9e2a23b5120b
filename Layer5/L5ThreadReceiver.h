#pragma once
// The connection's receiving thread: reads and validates the identification,
// builds the identified service, then turns each viewer message into a call
// on the engine's communication events, and reports how the connection ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ItsviewCommL5NativeSettings.h"
#include "ItsviewCommLayer4TransportInstance.h"
#include "L4L5IdentificationData.h"
#include "L5ConnectionCloseKind.h"
#include "PLSEventManualReset.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"
#include "SmplHeader.h"

class ItsviewServerCommunicationEvents;
class ItsviewServerCommServiceIdentifiedBase;
class ItsviewServerCommServiceIdentifiedCommon;
class L5CommunicationServiceCore;
class L5CommServiceDesktop;
class L5CommServiceSpeaker;

class L5ThreadReceiver : public PLSThreadBase {
 public:
  // Owns the transport from here on; connectionText is "address:port".
  L5ThreadReceiver(ItsviewCommLayer4TransportInstance* transport, const std::u16string& connectionText,
                   ItsviewServerCommunicationEvents* events, ItsviewCommL5NativeSettings* settings);
  ~L5ThreadReceiver() override;

  // A failed start keeps the transport: the transmitter may still use it, so
  // the caller lets it go (RequestExit) once that has ended.
  bool Start(L5CommunicationServiceCore* core);
  // Cancels a pending receive and deletes the transport; does not join.
  // Without noWait the engine itself stops the connection and joins the
  // thread: the report then comes without the pause.
  void RequestExit(bool noWait);
  // Reports a condition of an identified display connection unless its end
  // is already being reported.
  void ConnectionConditionChange(int32_t condition);
  void CloseReasonSet(int32_t reason);
  // From the engine's main loop once it listed the display viewer; the
  // thread may still run.
  void AdmissionPlaceRelease();

  // Whether a display viewer may send this type once identified (ERROR is
  // handled before the filter).
  static bool IsMessageAccepted(uint32_t headerType, int32_t clientType);

 protected:
  void Run() override;

 private:
  // Only the Start above, with what the thread needs, starts it.
  using PLSThreadBase::Start;
  // How the connection ended, kept as one pair: a report never joins one
  // writer's kind with another's reason. Aligned as one 64-bit word, so that
  // the pair is stored and loaded without a lock.
  struct alignas(8) Close {
    int32_t kind;
    int32_t reason;
  };
  // Local state of one Run.
  struct Session {
    L4L5IdentificationData identification;
    SmplHeader header;
    std::string connectionName;  // address text, then the device identification
    std::wstring displayText;
    bool identificationPending = true;
    bool identified = false;
    int64_t packetNumber = 0;
  };

  bool Receive_(Session& session);
  // With the receive lock held: reads and drops the payload a header announces.
  bool PayloadSkip_(const Session& session);
  // With the receive lock held; false ends the loop.
  bool IdentificationHandle_(Session& session);
  // A service that never reached the engine.
  void ServiceDiscard_(ItsviewServerCommServiceIdentifiedBase* service);
  bool OnPacketReceived_(const SmplHeader& header);
  L5CommServiceDesktop* CommSvcDesktopInitialize_(const L4L5IdentificationData& identification,
                                                  const std::wstring& deviceIdentification,
                                                  const std::wstring& displayText);
  L5CommServiceSpeaker* CommSvcSpeakerInitialize_(const L4L5IdentificationData& identification,
                                                  const std::wstring& deviceIdentification,
                                                  const std::wstring& displayText);
  void Report_(const Session& session);
  ItsviewServerCommServiceIdentifiedCommon* CommonGet_();
  void CloseSet_(int32_t kind, int32_t reason);

  ItsviewCommLayer4TransportInstance* m_pTransport;
  // The connection's place among those not served yet, taken from the
  // transport before the thread starts: given back once the engine listed the
  // connection as a display viewer, else when this goes, after the thread.
  // An identification waiting in the engine's queue still holds it.
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> m_pAdmissionPlace;
  std::wstring m_ConnectionText;
  ItsviewServerCommunicationEvents* m_pEvents;
  ItsviewCommL5NativeSettings* m_pSettings;
  L5CommunicationServiceCore* m_pCore = nullptr;
  L5CommServiceDesktop* m_pDesktop = nullptr;
  L5CommServiceSpeaker* m_pSpeaker = nullptr;
  int32_t m_ClientType = 4;
  uint32_t m_StreamState = 2;
  std::atomic<Close> m_Close{Close{L5_CLOSE_KIND_LOST, 0}};
  static_assert(std::atomic<Close>::is_always_lock_free);
  std::atomic<bool> m_NoWait{false};
  std::atomic<bool> m_ExitRequested{false};
  // The pause before the report of a connection that ended by itself; set
  // when the engine stops the connection.
  PLSEventManualReset m_ReportPauseEnd;
  bool m_Stopped = false;
  PLSLockLightWeight m_ExitLock;
  PLSLockLightWeight m_ReceiveLock;
  PLSLockLightWeight m_StateLock;
};
