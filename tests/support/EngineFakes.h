/*
 * Stands in for the engine's surroundings so its main loop can be driven without real devices or
 * viewers, and records what the loop does. A test creates one CallLog, passes it to a
 * FakeLoopWorld and a FakeServerEvents, and gives the loop a FakeLoopPartsFactory, whose parts all
 * lead back to that world. Fake services are made with new and handed to the world, which deletes
 * them. The public fields steer the answers, and the gates and events let the test's thread keep
 * step with the loop's.
 */
#pragma once
// Recording fakes of everything the engine's main loop talks to: viewer
// services, the loop's parts (device controller, lifetimes, display list,
// service manager, keyboard mapping) and the server-interface events.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ISEMainEventParts.h"
#include "ItsviewLibServerEvents.h"
#include "ItsviewServerCommService.h"
#include "PLSEventManualReset.h"

// Thread-safe list of call lines shared by all fakes of one test.
class CallLog {
 public:
  void Add(const std::string& line);
  std::vector<std::string> Lines();
  // Lines that start with the prefix.
  std::vector<std::string> Matching(const std::string& prefix);
  // True only for a whole, exact line including its arguments; use Matching when some of them are
  // unknown.
  bool Has(const std::string& line);
  // Lets a test drop the lines of its set-up, so later checks see only what followed.
  void Clear();

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

std::string Narrow(const std::wstring& text);

// The identity part shared by the desktop and speaker fakes. It answers from its public fields,
// which a test sets before the loop asks, and logs nothing but Disconnect.
class FakeCommon : public ItsviewServerCommServiceIdentifiedCommon {
 public:
  FakeCommon(CallLog& log, std::wstring id, std::wstring name) : m_Log(log), m_Id(std::move(id)), m_Name(std::move(name)) {}
  void Disconnect(bool noWait) override;
  const std::wstring& DeviceIdentificationGet() override { return m_Id; }
  const std::wstring& DeviceNameGet() override { return m_Name; }
  void ConnectionInfoGet(int32_t& connectionType, int32_t& osType) override {
    connectionType = m_ConnectionType;
    osType = m_OsType;
  }
  void IdentificationWordsGet(int16_t& word1, uint16_t& word2) override { word1 = 0, word2 = 0; }
  bool IsEncrypted() override { return m_Encrypted; }
  // No factory and a refused submit: nothing can be sent through a fake service, and code under
  // test must cope with the null.
  ItsviewCommSvcTransmitBufferFactory* TransmitBufferFactoryGet() override { return nullptr; }
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer*) override { return false; }
  bool TransmitError(int32_t) override { return false; }
  bool TransmitFragmentReset() override { return false; }
  void AdmissionPlaceRelease() override {}

  // A reference, so the log has to be declared before the fakes and destroyed after them.
  CallLog& m_Log;
  std::wstring m_Id;
  std::wstring m_Name;
  int32_t m_ConnectionType = 0;
  int32_t m_OsType = 1;
  bool m_Encrypted = false;
};

// A viewer's display service with fixed answers. Only its deletion and the Disconnect of its
// common part reach the log; flow control calls do nothing.
class FakeDesktop : public ItsviewServerCommServiceDesktop {
 public:
  // DisplayInsert drops the unidentified core whose id and name both match, so a test that expects
  // this must give the core the same name as the desktop, the default included.
  FakeDesktop(CallLog& log, const std::wstring& id, const std::wstring& name = L"Viewer 127.0.0.1:5000")
      : m_Common(log, id, name) {}
  ~FakeDesktop() override;
  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return &m_Common; }
  void FlowControlStart() override {}
  void FlowControlWait() override {}
  void FlowControlReset() override {}
  bool FrameRefreshTake() override { return false; }
  int32_t RotationGet() override { return m_Rotation; }
  // No resolutions are offered, and the two getters below answer -1 for any index to agree with
  // that.
  int32_t ResolutionCountGet() override { return 0; }
  int32_t ResolutionWidthGet(uint32_t) override { return -1; }
  int32_t ResolutionHeightGet(uint32_t) override { return -1; }
  int32_t FramesPerSecondGet() override { return 30; }
  void EdidGet(const uint8_t*& data, int32_t& length) override { data = nullptr, length = 0; }
  // Leaves the outputs as they were, as does the next method, so the values seen are whatever the
  // caller put there beforehand.
  void EncoderSettingsGet(int32_t&, bool&, int32_t&, int32_t&) override {}
  void FragmentSettingsGet(int32_t, int32_t&, bool&) override {}

  FakeCommon m_Common;
  int32_t m_Rotation = -1;
};

// Carries nothing but its identity and logs its deletion. The name is the same for all speakers,
// so tests tell them apart by id.
class FakeSpeaker : public ItsviewServerCommServiceSpeaker {
 public:
  FakeSpeaker(CallLog& log, const std::wstring& id) : m_Common(log, id, L"Speaker") {}
  ~FakeSpeaker() override;
  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return &m_Common; }
  FakeCommon m_Common;
};

// A connection that has not identified itself yet. It must be created with new, since the world
// deletes it on refusal, on removal, when its display is inserted, or at its own end.
class FakeUnidentified : public ItsviewServerCommServiceUnidentified {
 public:
  FakeUnidentified(CallLog& log, std::wstring id, std::wstring name)
      : m_Log(log), m_Id(std::move(id)), m_Name(std::move(name)) {}
  ~FakeUnidentified() override;
  bool OperationStart() override { return true; }
  void OperationStop(bool) override;
  // Both strings must be equal to the letter; a difference in case is enough to make
  // UnidentifiedFind miss the core.
  bool IdentityCompare(const std::wstring& id, const std::wstring& name) override {
    return id == m_Id && name == m_Name;
  }
  // The fake loop deletes its cores itself.
  bool IsIdentified() override { return false; }
  CallLog& m_Log;
  std::wstring m_Id;
  std::wstring m_Name;
};

// A one-shot gate a fake call can block on until the test opens it.
class FakeGate {
 public:
  // Also for another round once the last was opened.
  void Arm() {
    // The events stay set after a round, so both are cleared before arming; otherwise WaitArrived
    // would return at once and Pass would not hold the caller.
    m_Arrived.Reset();
    m_Opened.Reset();
    m_Armed = true;
  }
  // Called by the fake: signals that it arrived, then waits for Open.
  void Pass();
  // Returns once an armed call has reached the gate. Without such a call it waits for ever, as it
  // has no time limit.
  void WaitArrived() { m_Arrived.Wait(PLS_INFINITE); }
  void Open() { m_Opened.Set(); }

 private:
  // A plain bool, so arm the gate before the call that is meant to stop can happen on another
  // thread.
  bool m_Armed = false;
  PLSEventManualReset m_Arrived;
  PLSEventManualReset m_Opened;
};

// All five loop parts in one recording object. Results of the boolean
// operations come from m_Results (default true), keyed by operation name.
class FakeLoopWorld : public ISEDeviceApiController,
                      public ISEDeviceApiLifetime,
                      public ISEListCommServicesDisplay,
                      public ISEComSvcManager,
                      public ISEInputKeyboardMapping {
 public:
  explicit FakeLoopWorld(CallLog& log) : m_Log(log) {}
  ~FakeLoopWorld() override;

  // Controller.
  bool TouchPlug(const std::wstring& monitorName) override;
  bool PenPlug(const std::wstring& monitorName) override;
  void TouchUnplug(const std::wstring& monitorName) override;
  void PenUnplug(const std::wstring& monitorName) override;
  bool DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                             int32_t* connectorIndex, bool* visible) override;
  bool TouchInputSend(SEInputDataTouch* data, const std::wstring& monitorName, bool emulate,
                      const SEDisplayMonitorSectionSettings* section) override;
  bool PenInputSend(const SEInputDataPen* pen, const std::wstring& monitorName,
                    const SEDisplayMonitorSectionSettings* section) override;
  bool KeyboardInputSend(uint32_t code, int32_t scanCode, uint32_t flags, int32_t osType) override;
  bool MouseInputSend(const SEInputDataMouse* mouse) override;
  void DisplayMonitorSectionAttach(const std::wstring& monitorName, const std::wstring& deviceIdentification) override;
  void DisplayMonitorSectionDetach(const std::wstring& monitorName) override;
  void DisplayCoordinatesSet(int32_t serial, uint64_t reserved, SEDisplayCoordinates coordinates) override;
  void Close() override;
  // Lifetimes.
  bool PlugMissingDisplayAdapter(uint64_t value1, uint64_t value2, const std::wstring& adapterName,
                                 bool fullHardwareId) override;
  bool PlugMissingDisplayMonitor(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                                 SEDeviceEvents* events, int32_t* error) override;
  bool PlugMissingInput(int32_t* error) override;
  void ExpiryStartDisplayMonitor(const std::wstring& monitorName, uint32_t lifetime) override;
  void ExpiryStartInput(uint32_t lifetime) override;
  void UnplugExpired() override;
  bool ExpiryNextGet(uint32_t* milliseconds) override;
  void ExpiryRestartAll() override;
  // Display list.
  std::unique_ptr<ISEComSvcListDisplayFindResult> DisplayFind(const std::wstring& text,
                                                              bool byIdentification) override;
  ItsviewServerCommServiceDesktop* Enumerate(uint32_t index, std::wstring* sectionName) override;
  // Service manager.
  bool UnidentifiedInsert(ItsviewServerCommServiceUnidentified* service) override;
  void UnidentifiedRemove(ItsviewServerCommServiceUnidentified* service) override;
  uint32_t UnidentifiedCountGet() override;
  void UnidentifiedRemoveAll() override;
  bool UnidentifiedFind(const std::wstring& deviceIdentification, const std::wstring& deviceName) override;
  bool DisplayInsert(ItsviewServerCommServiceDesktop* service, bool videoWallSwitch, std::wstring& monitorName,
                     int32_t* bubble) override;
  bool DisplayRemove(ItsviewServerCommServiceDesktop* service, std::wstring& monitorName) override;
  void DisplayDisconnectAll() override;
  void DisplayRemoveAll() override;
  void AudioSpeakerInsert(ItsviewServerCommServiceSpeaker* speaker) override;
  bool AudioSpeakerRemove(ItsviewServerCommServiceSpeaker* speaker) override;
  void AudioSpeakerRemoveAll() override;
  void AudioSpeakerDisconnectAll() override;
  std::shared_ptr<const SEClientInfo> ClientInfoListGet(uint32_t& count) override;
  // Keyboard mapping.
  uint32_t ScanCodeGet(uint32_t code, uint32_t value, int32_t connectionType, int32_t osType,
                       uint8_t* flags) override;

  // The answer set for an operation, or true when none is set. The name is the method's own, for
  // example "PenPlug".
  bool Result(const std::string& operation);
  // Lists a display with a section of that name (the main loop's thread must not run).
  void DisplayAdd(ItsviewServerCommServiceDesktop* desktop, const std::wstring& sectionName);

  CallLog& m_Log;
  // Taken by Result and ExpiryNextGet for the two containers they read. The lists of displays,
  // speakers and cores are used without it, so they belong to the loop's thread while that runs.
  std::mutex m_Mutex;
  // Set an entry to false to make that operation fail; entries stay in force until the test
  // changes them.
  std::map<std::string, bool> m_Results;
  std::map<std::string, int32_t> m_Bubbles;  // error code given by a failing plug
  // Owned services with their section names, in the order in which they were added; Enumerate's
  // index and the first match of DisplayFind follow this order.
  std::vector<std::pair<ItsviewServerCommServiceDesktop*, std::wstring>> m_Displays;
  std::vector<FakeUnidentified*> m_Unidentified;
  std::vector<ItsviewServerCommServiceSpeaker*> m_Speakers;
  // Answers of ScanCodeGet by key code; a code not listed gives 0.
  std::map<uint32_t, uint32_t> m_ScanCodes;
  std::vector<uint32_t> m_ExpiryNext;  // consumed front first; empty: nothing pending
  PLSEventManualReset m_ExpiredUnplugged{false};  // set by every UnplugExpired
  bool m_MonitorVisible = true;
  // Reported by DisplayMonitorInfoGet, which also derives the connector index from it by
  // subtracting 256.
  int32_t m_MonitorSerial = 259;
  FakeGate m_MouseGate;  // armed: MouseInputSend blocks
  std::function<void()> m_MouseSent;  // called by MouseInputSend, on the loop's thread
};

// Returns the same world for all five parts, each seen through its own interface. It only refers
// to the world, so the loop can destroy its parts and the test can still inspect the lists.
class FakeLoopParts : public ISEMainEventParts {
 public:
  explicit FakeLoopParts(FakeLoopWorld& world) : m_World(world) {}
  ISEDeviceApiController& DeviceApiControllerGet() override { return m_World; }
  ISEDeviceApiLifetime& DeviceApiLifetimeGet() override { return m_World; }
  ISEListCommServicesDisplay& DisplayListGet() override { return m_World; }
  ISEComSvcManager& ComSvcManagerGet() override { return m_World; }
  ISEInputKeyboardMapping& InputKeyboardMappingGet() override { return m_World; }

 private:
  FakeLoopWorld& m_World;
};

class FakeLoopPartsFactory : public ISEMainEventPartsFactory {
 public:
  explicit FakeLoopPartsFactory(FakeLoopWorld& world) : m_World(world) {}
  std::unique_ptr<ISEMainEventParts> Create(IkorvidApi* api, IkorvidApi2* api2) override;
  // Both pointers are null until the loop has called Create, so a test must not use them earlier.
  IkorvidApi* m_pApi = nullptr;
  IkorvidApi2* m_pApi2 = nullptr;

 private:
  FakeLoopWorld& m_World;
};

// Logs the events under short names such as Established or Dropped, which tests must use in place
// of the method names. The two answers it gives to the engine come from public fields.
class FakeServerEvents : public ItsviewLibServerEvents {
 public:
  explicit FakeServerEvents(CallLog& log) : m_Log(log) {}
  void OnEvtServerStopped() override;
  bool OnConnectorsEnable(bool resumed) override;
  void OnConnectorsDisable(bool suspended) override;
  void OnEvtConnectionEstablished(const wchar_t* id, const wchar_t* description) override;
  void OnEvtConnectionDropped(const wchar_t* id, const wchar_t* description, int32_t closeKind,
                              int32_t reason) override;
  // Ignored without a log line, like the reserved event below, so a test that compares the whole
  // log does not see them.
  void OnEvtConnectionProtocolNative(const wchar_t*, const wchar_t*, int32_t) override {}
  void OnEvtReserved() override {}
  void OnEvtDisplayCoordinatesUpdated(int32_t count, const SEClientInfo* infos) override;
  void OnEvtDeviceDisplayVisibility(const wchar_t* id, const wchar_t* description, bool visible, int32_t index,
                                    bool firstFramePending) override;
  void OnEvtDeviceDisplayRotation(int32_t serialNumber, uint64_t reserved, int32_t rotation) override;
  void OnEvtDeviceKeyboardSoftKey(int32_t code, uint32_t flags) override;
  bool OnEvtVerificationInputKeyboard(int32_t osType, int32_t connectionType, bool encrypted) override;
  void OnEvtGuiBubble(int32_t code) override;
  void OnEvtConnectionCount(int32_t kind, bool nonEmpty, uint32_t count) override;
  void OnEvtDisplayAdapterFailed() override;
  void OnEvtGuiBubbleHeldBack(const wchar_t* id, int32_t code, uint32_t count) override;
  void OnEvtDeviceDisplayRotationHeldBack(const wchar_t* id, uint32_t count) override;

  CallLog& m_Log;
  bool m_ConnectorsEnableResult = true;
  // The answer to each keyboard verification; set it to false to play a server that refuses the
  // input.
  bool m_KeyboardAllowed = true;
  FakeGate m_EnableGate;  // armed: the first OnConnectorsEnable blocks
  FakeGate m_DisableGate;  // armed: OnConnectorsDisable blocks
  FakeGate m_SoftKeyGate;  // armed: the next OnEvtDeviceKeyboardSoftKey blocks
  // Atomic because the thread that delivers the key writes it while the test's thread may read it.
  // It is 0 until the first soft key.
  std::atomic<pid_t> m_SoftKeyThread{0};  // the thread that typed the last soft key
};

// Points the preferences store at a fresh private directory for one test binary.
void EngineTestPreferencesIsolate();
