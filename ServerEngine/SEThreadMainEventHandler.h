#pragma once
// The engine's single control thread: every change of connection, device and
// display state arrives as a command and is carried out here, in submission
// order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ISEMainEventParts.h"
#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"
#include "SEInputDeferred.h"
#include "SEInputSurrogateJoiner.h"
#include "SEMainCommand.h"
#include "SEMainCommandQueue.h"
#include "SERepeatsHeldBack.h"
#include "SEThreadKeyboardSoftware.h"
#include "SEUtil.h"

class IkorvidApi;
class IkorvidApi2;
class ItsviewLibServerEvents;
class ItsviewServerCommServiceDesktop;
class ItsviewServerCommServiceIdentifiedCommon;
class SEDeviceEvents;

class SEThreadMainEventHandler : public PLSThreadBase {
 public:
  explicit SEThreadMainEventHandler(SEDeviceEvents* deviceEvents);
  ~SEThreadMainEventHandler() override;

  // False when the thread runs already, no loop parts are available or the
  // thread cannot be created.
  bool Start(IkorvidApi* api, IkorvidApi2* api2, ItsviewLibServerEvents* events, uint64_t value1, uint64_t value2,
             const std::wstring& adapterName, bool flag);
  void RequestExit();
  // Any thread. False once exit was requested: the caller keeps the payload.
  // Viewer input may be merged with the connection's pending input or dropped
  // when too much of it is pending, and a rotation merges into the display's
  // queued one (SEMainCommandQueue); true all the same.
  virtual bool CommandSubmit(int32_t code, void* service, int32_t first, int32_t second, void* payload, uint64_t value,
                             const std::wstring& name);
  void MainLoopHook() {}

 protected:
  void Run() override;

 private:
  // Only the Start above, with what the thread needs, starts it.
  using PLSThreadBase::Start;
  // State of one run of the loop.
  struct RunState {
    RunState(ISEMainEventParts& runParts, ItsviewLibServerEvents* events, SEThreadMainEventHandler* loop)
        : parts(runParts), softKeys(events, loop) {}
    ISEMainEventParts& parts;
    bool connectorsEnabled = false;
    bool videoWall = false;
    // Identified displays whose connection ended before they were served; the
    // loop deletes them once their close report arrives or at shutdown.
    std::set<ItsviewServerCommServiceDesktop*> gone;
    SEInputSurrogateJoiner surrogates;
    // Each connection's input after its soft keys waits until they are typed.
    SEInputDeferred deferred;
    SEThreadKeyboardSoftware softKeys;
    // Refusals of a viewer's input and its unchanged rotations held back.
    SERepeatsHeldBack repeats{SEUtilSteadyClockMsGet};
    // The rotation last reported for each viewer (by its common part).
    std::map<const void*, int32_t> rotations;
  };

  void ExitRequestedSet_(bool requested);
  size_t CommandCountGet_();
  bool CommandNext_(SEMainCommand& command);
  void CommandHandle_(RunState& state, SEMainCommand& command);
  void CommandCleanup_();
  // Stops and deletes the connections whose connected report is still queued.
  void UnidentifiedQueuedDiscard_();
  void DisplayIdentified_(RunState& state, ItsviewServerCommServiceDesktop* desktop);
  void DisplayDisconnected_(RunState& state, const SEMainCommand& command);
  void SpeakerDisconnected_(RunState& state, const SEMainCommand& command);
  void VisibilityChanged_(RunState& state, const SEMainCommand& command);
  void CoordinatesUpdate_(RunState& state, const SEMainCommand& command);
  void RotationSend_(RunState& state, const SEMainCommand& command);
  // Reports a changed rotation; true when it repeats the one last reported.
  bool RotationUnchanged_(RunState& state, ItsviewServerCommServiceDesktop* desktop);
  // Viewer input (codes 20 to 25), in the order each connection sent it.
  void InputRoute_(RunState& state, SEMainCommand& command);
  void InputHandle_(RunState& state, SEMainCommand& command);
  void InputDeferredRun_(RunState& state, const void* source);
  // The connection went (or, for all, the host suspends or the engine
  // stops): its soft keys not typed yet are dropped, and of the input that
  // waited behind them only the releases still run.
  void InputForget_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common);
  void InputForgetAll_(RunState& state);
  void InputReleasesRun_(RunState& state, std::vector<SEMainCommand> commands);
  void InputFloodTrace_(const SEMainCommandQueue::PushResult& pushed, void* service);
  void KeyboardHardwareSend_(RunState& state, const SEMainCommand& command);
  void KeyboardSoftwareSend_(RunState& state, const SEMainCommand& command);
  // Hands one key to the soft-key thread.
  void SoftKeySubmit_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common, int32_t commandCode,
                      int32_t code, uint32_t flags);
  void TouchSend_(RunState& state, const SEMainCommand& command);
  void PenSend_(RunState& state, const SEMainCommand& command);
  bool KeyboardAllowed_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common);
  // Raises a bubble about a viewer's input at most once per window.
  void InputBubbleRaise_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common, int32_t code);
  void RepeatsReport_(const std::vector<SERepeatsHeldBack::HeldBack>& heldBack);
  void ExpiredUnplug_(ISEDeviceApiLifetime& lifetimes);
  void Shutdown_(RunState& state);

  PLANotificationQueue m_NotificationQueue;
  // Commands are refused while no loop runs: none would run them, and a
  // later start would run them out of their time.
  std::atomic<bool> m_ExitRequested{true};
  SEDeviceEvents* m_pDeviceEvents;
  PLSLockLightWeight m_CommandLock;
  SEMainCommandQueue m_Commands;

  IkorvidApi* m_pApi = nullptr;
  IkorvidApi2* m_pApi2 = nullptr;
  uint64_t m_Value1 = 0;
  uint64_t m_Value2 = 0;
  std::wstring m_AdapterName;
  bool m_Flag = false;
  ItsviewLibServerEvents* m_pEvents = nullptr;
  ISEMainEventPartsFactory* m_pPartsFactory = nullptr;
};
