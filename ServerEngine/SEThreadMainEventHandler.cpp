/*
 * Runs the server's main loop: other threads submit commands under m_CommandLock, and one thread
 * takes them out in rounds and handles them one after another, so its handlers share RunState
 * without a lock. Between commands it unplugs devices whose lifetime has ended and reports the
 * repeats it held back. Input passes a deferral stage first, because soft keys are typed on
 * another thread and the connection's later input has to wait for them. Start opens the queue to
 * commands and RequestExit closes it; Shutdown_ then ends the viewers and releases what is still
 * queued.
 */
#include "SEThreadMainEventHandler.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ItsviewLibServerEvents.h"
#include "ItsviewServerCommService.h"
#include "L5ConnectionCloseKind.h"
#include "PLSEventManualReset.h"
#include "PlatformMemory.h"
#include "SEDisplayCoordinates.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEMainCommandPayload.h"
#include "SEUtil.h"

namespace {

// Devices are unplugged at the loop's next turn after their last user left.
constexpr uint32_t kLifetimeMs = 0;
// Tells the receiver of a soft key that its code is a Unicode code point; the flag below says that
// it is a scan code. Both kinds go through the same call, so one of the two must be set.
constexpr uint32_t kSoftKeyUnicode = 4;
constexpr uint32_t kSoftKeyScanCode = 8;
// The kind under which unchanged rotations are held back; not a GUI-bubble code.
constexpr int32_t kRepeatsRotation = 0;

// The table is indexed by the command code, so its order must follow the codes: 8 gives the
// visibility event and 28, the last entry, the typed soft key. Code 1 has no name but must keep
// its place. Codes outside the table, such as -1 or 29, give null.
const wchar_t* CommandName(int32_t code) {
  static const wchar_t* const kNames[] = {
      L"SE_MAIN_CMD_API_INITIALIZE",
      nullptr,
      L"SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED",
      L"SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED",
      L"SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY",
      L"SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER",
      L"SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY",
      L"SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER",
      L"SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED",
      L"SE_MAIN_EVT_DISPLAY_STREAM_PAUSED",
      L"SE_MAIN_EVT_DISPLAY_STREAM_RESUMED",
      L"SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE",
      L"SE_MAIN_EVT_POWER_SUSPEND",
      L"SE_MAIN_EVT_POWER_RESUMED",
      L"SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE",
      L"SE_MAIN_CMD_INPUT_TOUCH_UNPLUG",
      L"SE_MAIN_CMD_INPUT_PEN_UNPLUG",
      L"SE_MAIN_CMD_WAIT_SYNC",
      L"SE_MAIN_EVT_COMM_PROTOCOL_ERROR",
      L"SE_MAIN_CMD_SEND_ROTATION",
      L"SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE",
      L"SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE",
      L"SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE",
      L"SE_MAIN_CMD_SEND_INPUT_MOUSE",
      L"SE_MAIN_CMD_SEND_INPUT_TOUCH",
      L"SE_MAIN_CMD_SEND_INPUT_PEN",
      L"SE_MAIN_CMD_SETTINGS_CLEAR_MONITOR",
      L"SE_MAIN_CMD_SETTINGS_CLEAR",
      L"SE_MAIN_CMD_SOFT_KEY_TYPED",
  };
  if (code < 0 || code >= static_cast<int32_t>(std::size(kNames))) return nullptr;
  return kNames[code];
}

// "SEThreadMainEventHandler::Run <name>\n" for commands without their own detail.
void CommandTrace(int32_t code) {
  const wchar_t* name = CommandName(code);
  if (name) SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S\n", name);
}

// Monitor names and device identifications are compared through this alone, so that two spellings
// differing in case count as the same device.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return SEUtilStringEqualNoCase(a.c_str(), a.size(), b.c_str(), b.size());
}

std::string Narrow(const std::wstring& text) { return SEUtilWideToUtf8(text.c_str()); }

// The display found by identification or monitor name, with its section's name.
struct DisplayLookup {
  // Kept after the search because SettingsOf still asks it for the section's settings.
  std::unique_ptr<ISEComSvcListDisplayFindResult> result;
  ItsviewServerCommServiceDesktop* service = nullptr;
  std::wstring monitorName;
  bool found = false;
};

// Without a result the service stays null and the monitor name empty. Some callers use the name
// without looking at found: an empty name then fails their comparison with the identification.
DisplayLookup DisplayFind(ISEListCommServicesDisplay& list, const std::wstring& text, bool byIdentification) {
  DisplayLookup lookup;
  lookup.result = list.DisplayFind(text, byIdentification);
  if (lookup.result) {
    lookup.found = lookup.result->ResultGet(&lookup.service);
    lookup.result->ResultSectionNameGet(lookup.monitorName);
  }
  return lookup;
}

// Null when the search gave no result, so the calls that take these settings have to accept null.
const SEDisplayMonitorSectionSettings* SettingsOf(const DisplayLookup& lookup) {
  return lookup.result ? lookup.result->ResultSettingsGet() : nullptr;
}

// A connection that never reached the service manager. Stopping it, though
// it never ran, is what releases its transport (and so its socket).
void UnidentifiedDiscard(void* service) {
  auto* core = static_cast<ItsviewServerCommServiceUnidentified*>(service);
  core->OperationStop(false);
  delete core;
}

}  // namespace

SEThreadMainEventHandler::SEThreadMainEventHandler(SEDeviceEvents* deviceEvents) : m_pDeviceEvents(deviceEvents) {}

SEThreadMainEventHandler::~SEThreadMainEventHandler() {
  // A thread still running here would use this object after it is gone.
  if (IsRunning()) {
    RequestExit();
    Wait(PLS_INFINITE);
  }
}

bool SEThreadMainEventHandler::Start(IkorvidApi* api, IkorvidApi2* api2, ItsviewLibServerEvents* events,
                                     uint64_t value1, uint64_t value2, const std::wstring& adapterName, bool flag) {
  // The running loop reads these values and the queue; leave them alone.
  if (IsRunning()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Start failed! Already running\n");
    return false;
  }
  // Looked up before any member is changed, so a failed start leaves the earlier values as they
  // were.
  ISEMainEventPartsFactory* factory = SEMainEventPartsFactoryGet();
  if (!factory) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Start failed! No device controller available\n");
    return false;
  }
  m_pApi = api;
  m_pApi2 = api2;
  m_pEvents = events;
  m_Value1 = value1;
  m_Value2 = value2;
  m_AdapterName = adapterName;
  m_Flag = flag;
  m_pPartsFactory = factory;
  m_NotificationQueue.Initialize();
  // Opened before the thread exists, so that commands submitted while it starts are queued and not
  // refused. If the start fails, submission must be closed again before the cleanup, or a command
  // could slip in behind it and never be released.
  ExitRequestedSet_(false);
  if (PLSThreadBase::Start()) return true;
  ExitRequestedSet_(true);
  CommandCleanup_();  // what was submitted meanwhile
  return false;
}

// The flag is atomic, yet it is set under the command lock: CommandSubmit checks it and pushes
// under the same lock. Once this returns after setting it, no further command can enter the queue,
// which is what lets CommandCleanup_ come to an end.
void SEThreadMainEventHandler::ExitRequestedSet_(bool requested) {
  std::lock_guard<PLSLockLightWeight> guard(m_CommandLock);
  m_ExitRequested.store(requested);
}

// Closes submission first and wakes the loop second. Commands already queued may then be released
// by the cleanup without being run.
void SEThreadMainEventHandler::RequestExit() {
  SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::RequestExit \n");
  ExitRequestedSet_(true);
  m_NotificationQueue.RequestExit();
}

// False only when the loop is ending; nothing was stored then, and the service and payload are
// still the caller's to release. True also covers input that the queue dropped as a flood, so the
// result does not tell that a command will run.
bool SEThreadMainEventHandler::CommandSubmit(int32_t code, void* service, int32_t first, int32_t second,
                                             void* payload, uint64_t value, const std::wstring& name) {
  SEMainCommand command;
  command.m_Code = code;
  command.m_pService = service;
  command.m_First = first;
  command.m_Second = second;
  command.m_pPayload = payload;
  command.m_Value = value;
  command.m_Name = name;
  SEMainCommandQueue::PushResult pushed;
  {
    std::lock_guard<PLSLockLightWeight> guard(m_CommandLock);
    if (m_ExitRequested.load()) return false;
    pushed = m_Commands.Push(std::move(command));
    // Notified while the lock is held, so that no command notification can follow once
    // ExitRequestedSet_ has closed the queue.
    if (pushed.queued) m_NotificationQueue.Submit(PLA_NOTIFICATION_PRIORITY_01);
  }
  InputFloodTrace_(pushed, service);
  return true;
}

void SEThreadMainEventHandler::InputFloodTrace_(const SEMainCommandQueue::PushResult& pushed, void* service) {
  // Only input is ever dropped, and input commands name the connection's common part.
  if (pushed.overflowStarted)
    SEUtilDebugTrace(
        SE_TRACE_FAILURE, L"SEThreadMainEventHandler::CommandSubmit failed! Input flood, dropping input %S\n",
        static_cast<ItsviewServerCommServiceIdentifiedCommon*>(service)->DeviceIdentificationGet().c_str());
}

// A snapshot only: other threads may add commands as soon as the lock is released. Run uses it as
// the length of a round.
size_t SEThreadMainEventHandler::CommandCountGet_() {
  std::lock_guard<PLSLockLightWeight> guard(m_CommandLock);
  return m_Commands.SizeGet();
}

// Holds the lock just for the pop, so submitters are not kept waiting while the command is
// handled.
bool SEThreadMainEventHandler::CommandNext_(SEMainCommand& command) {
  std::lock_guard<PLSLockLightWeight> guard(m_CommandLock);
  return m_Commands.Pop(command);
}

void SEThreadMainEventHandler::Run() {
  SEUtilDebugTrace(SE_TRACE_COMMAND | SE_TRACE_THREAD, L">> SEThreadMainEventHandler::Run\n");
  const bool videoWall = VideoWallEnabledGet();
  // Declared before the state that uses it, and so destroyed after it. Both live until Shutdown_
  // has finished with them.
  std::unique_ptr<ISEMainEventParts> parts = m_pPartsFactory->Create(m_pApi, m_pApi2);
  RunState state(*parts, m_pEvents, this);
  state.videoWall = videoWall;
  ThreadPrioritySet(15);
  // A failure here does not end the loop: connectorsEnabled stays false, and the next power resume
  // tries again.
  state.connectorsEnabled = m_pEvents->OnConnectorsEnable(false);
  if (!state.connectorsEnabled)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run m_pEvents->OnConnectorsEnable failed!\n");
  SettingsLoad();
  SettingsStartHook();

  ISEDeviceApiLifetime& lifetimes = parts->DeviceApiLifetimeGet();
  uint32_t waitLimit = PLS_INFINITE;
  // Whether the wait limit is the time to the next expiry, not to the end
  // of a window of repeats held back.
  bool expiryWaited = false;
  PLA_NOTIFICATION notification = PLA_NOTIFICATION_TIMEOUT;
  while (m_NotificationQueue.GetNextAvailable(notification, waitLimit)) {
    if (notification == PLA_NOTIFICATION_TIMEOUT) {
      // A timeout may only mean that a window of repeats has ended. Nothing is unplugged then; the
      // report after these branches does the work.
      if (expiryWaited) {
        SEUtilDebugTrace(SE_TRACE_COMMAND,
                         L"SEThreadMainEventHandler::Run PLA_NOTIFICATION_TIMEOUT (Disconnect timer)\n");
        ExpiredUnplug_(lifetimes);
      }
    } else if (notification == PLA_NOTIFICATION_PRIORITY_01) {
      SEUtilDebugTrace(SE_TRACE_COMMAND,
                       L"SEThreadMainEventHandler::Run PLA_NOTIFICATION_PRIORITY_01 (command submitted)\n");
      // Each round runs the commands queued when it began, then what is due:
      // viewers sending without pause never let the wait time out, nor,
      // sending as fast as the loop runs their input, the queue run empty,
      // and a departed viewer's monitor would hold its place. Commands
      // queued meanwhile run in the next round, at once.
      for (size_t count = CommandCountGet_(); count != 0; count = CommandCountGet_()) {
        SEMainCommand command;
        // The pop is still checked although the commands were counted: a suspend handled in this
        // round takes queued connections out of the queue, so fewer may be left than the count
        // says.
        for (; count != 0 && CommandNext_(command); --count) CommandHandle_(state, command);
        uint32_t due = 0;
        // Takes only what is due now. With 250 ms left the device stays plugged, and a later round
        // or the wait's timeout deals with it.
        if (lifetimes.ExpiryNextGet(&due) && due == 0) ExpiredUnplug_(lifetimes);
        RepeatsReport_(state.repeats.Ended());
      }
    } else if (notification != PLA_NOTIFICATION_PRIORITY_02) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run Wait failed!\n");
    }
    RepeatsReport_(state.repeats.Ended());
    uint32_t next = 0;
    expiryWaited = lifetimes.ExpiryNextGet(&next);
    waitLimit = expiryWaited ? next : PLS_INFINITE;
    // The wait lasts until the nearer of the two ends. With an expiry in 500 ms and a window
    // ending in 200 ms it is 200 ms, and expiryWaited is cleared so that this timeout unplugs
    // nothing; the 500 ms are asked for anew afterwards. On a tie the expiry is kept, and the
    // repeats are reported anyway because that runs after every wake.
    if (state.repeats.EndNextGet(next) && next < waitLimit) {
      waitLimit = next;
      expiryWaited = false;
    }
  }
  Shutdown_(state);
  SEUtilDebugTrace(SE_TRACE_COMMAND | SE_TRACE_THREAD, L"<< SEThreadMainEventHandler::Run\n");
}

void SEThreadMainEventHandler::ExpiredUnplug_(ISEDeviceApiLifetime& lifetimes) {
  lifetimes.UnplugExpired();
  // A viewer's monitor, pipelines and connection threads are gone now.
  platform::MemoryReturn();
}

void SEThreadMainEventHandler::Shutdown_(RunState& state) {
  // Must come while the device controller is still open: releases held behind soft keys are sent
  // to the devices here, so that no key or button stays pressed.
  InputForgetAll_(state);
  // Ends the intake of connections before the lists are emptied; otherwise a new one could still
  // arrive behind the removal.
  m_pEvents->OnConnectorsDisable(false);
  ISEComSvcManager& manager = state.parts.ComSvcManagerGet();
  // Every viewer the console was told of hears of its end before the engine
  // stops: their close reports would come too late to be run. A device that
  // was taken over is one viewer.
  std::vector<std::pair<std::wstring, std::wstring>> viewers;
  ISEListCommServicesDisplay& list = state.parts.DisplayListGet();
  for (uint32_t index = 0;; ++index) {
    ItsviewServerCommServiceDesktop* desktop = list.Enumerate(index, nullptr);
    if (!desktop) break;
    ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
    std::wstring identification = common->DeviceIdentificationGet();
    // Connections identified as "ABC" and "abc" give one entry, with the name of the connection
    // listed first, and so one report of its end. Both texts are copied because the services are
    // removed before they are reported.
    const bool known = std::any_of(viewers.begin(), viewers.end(),
                                   [&](const auto& viewer) { return EqualNoCase(viewer.first, identification); });
    if (!known) viewers.emplace_back(std::move(identification), common->DeviceNameGet());
  }
  manager.DisplayRemoveAll();
  // Comes before the drop reports, so that the counts of a viewer reach the console ahead of its
  // end.
  RepeatsReport_(state.repeats.CloseAll());
  for (const auto& [identification, name] : viewers)
    m_pEvents->OnEvtConnectionDropped(identification.c_str(), name.c_str(), L5_CLOSE_KIND_EXIT_REQUESTED, 0);
  manager.AudioSpeakerDisconnectAll();
  manager.AudioSpeakerRemoveAll();
  manager.UnidentifiedRemoveAll();
  // Their connections have stopped; no close report will come for them now.
  for (ItsviewServerCommServiceDesktop* desktop : state.gone) delete desktop;
  state.gone.clear();
  state.parts.DeviceApiControllerGet().Close();
  // Runs after the services are removed, so that reports which were queued before submission
  // closed are released too.
  CommandCleanup_();
  m_pEvents->OnEvtServerStopped();
}

void SEThreadMainEventHandler::UnidentifiedQueuedDiscard_() {
  // The listener has ended: connections it reported and the loop has not
  // taken yet belong to the listening period that just closed.
  std::vector<SEMainCommand> connected;
  {
    // Taken out under the lock but discarded after it: stopping a connection with the lock held
    // would block every submitting thread meanwhile, and would deadlock if the stop itself
    // submitted a command.
    std::lock_guard<PLSLockLightWeight> guard(m_CommandLock);
    connected = m_Commands.TakeAll(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED);
  }
  for (const SEMainCommand& command : connected) UnidentifiedDiscard(command.m_pService);
}

// Empties the queue without running it, releasing by the command's code whatever the command owns.
// Submission must be closed before this is called. It serves both a failed start, where no loop
// ever ran, and the end of Shutdown_.
void SEThreadMainEventHandler::CommandCleanup_() {
  SEMainCommand command;
  while (CommandNext_(command)) {
    switch (command.m_Code) {
      case SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED:
        UnidentifiedDiscard(command.m_pService);
        break;
      case SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY:
        // The engine took these over and no list holds them yet.
        SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::CommandCleanup_ %S\n",
                         CommandName(command.m_Code));
        delete static_cast<ItsviewServerCommServiceDesktop*>(command.m_pService);
        break;
      case SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER:
        SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::CommandCleanup_ %S\n",
                         CommandName(command.m_Code));
        delete static_cast<ItsviewServerCommServiceSpeaker*>(command.m_pService);
        break;
      case SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED:
      case SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY:
      case SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER:
        // The service may already have been deleted by Shutdown_, so nothing but the command's
        // code is used here. Reading the identification for the trace would touch freed memory.
        SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::CommandCleanup_ %S\n",
                         CommandName(command.m_Code));
        break;
      case SE_MAIN_CMD_WAIT_SYNC:
        // The wait is answered although the loop will not run the command, or the thread waiting
        // on the event would stay blocked.
        if (command.m_pService)
          static_cast<PLSEventManualReset*>(command.m_pService)->Set();
        else
          SEUtilDebugTrace(
              SE_TRACE_FAILURE,
              L"SEThreadMainEventHandler::CommandCleanup_ SE_MAIN_CMD_WAIT_SYNC failed! nullptr == pEvent\n");
        break;
      default:
        // The payload is an untyped pointer, so the code has to go with it to say what is to be
        // deleted.
        SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
        break;
    }
  }
}

// Handlers own the payload of the command they are given and must release it on every path. The
// command is not const because input may be taken out of it and held for later.
void SEThreadMainEventHandler::CommandHandle_(RunState& state, SEMainCommand& command) {
  ISEDeviceApiController& controller = state.parts.DeviceApiControllerGet();
  ISEComSvcManager& manager = state.parts.ComSvcManagerGet();
  ISEDeviceApiLifetime& lifetimes = state.parts.DeviceApiLifetimeGet();
  switch (command.m_Code) {
    case SE_MAIN_CMD_API_INITIALIZE:
      CommandTrace(command.m_Code);
      if (!lifetimes.PlugMissingDisplayAdapter(m_Value1, m_Value2, m_AdapterName, m_Flag)) {
        SEUtilDebugTrace(SE_TRACE_FAILURE,
                         L"SEThreadMainEventHandler::Run DeviceApiLifetime.PlugMissingDisplayAdapter failed! %s\n",
                         Narrow(m_AdapterName).c_str());
        m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_ADAPTER_PLUG_FAILED);
        m_pEvents->OnEvtDisplayAdapterFailed();
      }
      break;
    case SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED:
      CommandTrace(command.m_Code);
      if (manager.UnidentifiedInsert(static_cast<ItsviewServerCommServiceUnidentified*>(command.m_pService))) {
        m_pEvents->OnEvtConnectionCount(1, true, manager.UnidentifiedCountGet());
      } else {
        SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run ComSvcManager.UnidentifiedInsert failed!\n");
        m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_UNIDENTIFIED_INSERT_FAILED);
      }
      break;
    case SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED: {
      CommandTrace(command.m_Code);
      manager.UnidentifiedRemove(static_cast<ItsviewServerCommServiceUnidentified*>(command.m_pService));
      const uint32_t count = manager.UnidentifiedCountGet();
      // The second value turns false with the last unidentified connection: 2 left gives true and
      // 2, none left gives false and 0.
      m_pEvents->OnEvtConnectionCount(1, count != 0, count);
      break;
    }
    case SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY:
      DisplayIdentified_(state, static_cast<ItsviewServerCommServiceDesktop*>(command.m_pService));
      break;
    case SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER: {
      m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_AUDIO_UNSUPPORTED);
      // Audio is not served: the connection is told to end, without the loop
      // waiting for it; its close report removes it.
      auto* speaker = static_cast<ItsviewServerCommServiceSpeaker*>(command.m_pService);
      manager.AudioSpeakerInsert(speaker);
      speaker->CommonGet()->Disconnect(true);
      break;
    }
    case SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY:
      DisplayDisconnected_(state, command);
      break;
    case SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER:
      SpeakerDisconnected_(state, command);
      break;
    case SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED:
      VisibilityChanged_(state, command);
      break;
    case SE_MAIN_EVT_POWER_SUSPEND:
      CommandTrace(command.m_Code);
      // The order matters: held releases go out first, and the connectors end before the queued
      // connections are discarded, or one accepted in between would stay in the queue. Displays
      // are only disconnected and leave the lists with their close reports, while unidentified
      // connections are removed at once.
      InputForgetAll_(state);
      m_pEvents->OnConnectorsDisable(true);
      UnidentifiedQueuedDiscard_();
      manager.DisplayDisconnectAll();
      state.connectorsEnabled = false;
      manager.UnidentifiedRemoveAll();
      break;
    case SE_MAIN_EVT_POWER_RESUMED:
      CommandTrace(command.m_Code);
      lifetimes.ExpiryRestartAll();
      // A resume without a suspend before it leaves working connectors alone. After a suspend, or
      // after an enable that failed, they are tried again.
      if (!state.connectorsEnabled) {
        state.connectorsEnabled = m_pEvents->OnConnectorsEnable(true);
        if (!state.connectorsEnabled)
          SEUtilDebugTrace(SE_TRACE_FAILURE,
                           L"SEThreadMainEventHandler::Run EVT_POWER_RESUMED failed! m_pEvents->OnConnectorsEnable\n");
      }
      break;
    case SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE:
      CoordinatesUpdate_(state, command);
      break;
    case SE_MAIN_CMD_INPUT_TOUCH_UNPLUG:
    case SE_MAIN_CMD_INPUT_PEN_UNPLUG:
      SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S %S\n", CommandName(command.m_Code),
                       command.m_Name.c_str());
      if (command.m_Code == SE_MAIN_CMD_INPUT_TOUCH_UNPLUG)
        controller.TouchUnplug(command.m_Name);
      else
        controller.PenUnplug(command.m_Name);
      break;
    case SE_MAIN_CMD_WAIT_SYNC:
      // The event tells that the loop has reached this command. Input held behind soft keys may
      // still be waiting at that time, so it does not prove that all earlier input was sent.
      CommandTrace(command.m_Code);
      if (command.m_pService)
        static_cast<PLSEventManualReset*>(command.m_pService)->Set();
      else
        SEUtilDebugTrace(SE_TRACE_FAILURE,
                         L"SEThreadMainEventHandler::Run SE_MAIN_CMD_WAIT_SYNC failed! nullptr == pEvent\n");
      break;
    case SE_MAIN_CMD_SEND_ROTATION:
      RotationSend_(state, command);
      break;
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE:
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE:
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE:
    case SE_MAIN_CMD_SEND_INPUT_MOUSE:
    case SE_MAIN_CMD_SEND_INPUT_TOUCH:
    case SE_MAIN_CMD_SEND_INPUT_PEN:
      InputRoute_(state, command);
      break;
    case SE_MAIN_CMD_SOFT_KEY_TYPED:
      // The service may be gone: only its address is used.
      CommandTrace(command.m_Code);
      // The token says which pending key is done. It must be cleared before the held input is run,
      // or that key would go on holding back what follows it.
      state.deferred.KeyTyped(command.m_pService, command.m_Value);
      InputDeferredRun_(state, command.m_pService);
      break;
    default:
      // Codes 1, 9, 10, 11, 18, 26, 27 and unknown ones carry no payload and have no effect.
      CommandTrace(command.m_Code);
      break;
  }
}

// Moves a connection from identified to served: it is entered in the display list, its section
// attached, the monitor plugged, then the input devices. The connection is reported as established
// only after the monitor is there, so the steps that return early never announce the viewer.
void SEThreadMainEventHandler::DisplayIdentified_(RunState& state, ItsviewServerCommServiceDesktop* desktop) {
  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  const std::wstring identification = common->DeviceIdentificationGet();
  const std::wstring name = common->DeviceNameGet();
  SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S %S %S\n",
                   CommandName(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY), identification.c_str(),
                   identification.c_str());
  ISEComSvcManager& manager = state.parts.ComSvcManagerGet();
  // A suspend that ran after the identification was posted has stopped and
  // unlisted the connection: nothing is left to serve.
  if (!manager.UnidentifiedFind(identification, name)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run failed! Connection already gone %S\n",
                     identification.c_str());
    // The gone set holds services that no list owns. DisplayDisconnected_ deletes them when their
    // close report arrives, or Shutdown_ does when none will come.
    state.gone.insert(desktop);
    return;
  }
  std::wstring monitorName;
  int32_t bubble = 0;
  if (!manager.DisplayInsert(desktop, state.videoWall, monitorName, &bubble)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadMainEventHandler::Run failed! ComSvcManager.DisplayInsert or Feature unsupported %S\n",
                     identification.c_str());
    // Unlisted everywhere now: its close report must delete it.
    state.gone.insert(desktop);
    common->Disconnect(false);
    m_pEvents->OnEvtGuiBubble(bubble);
    return;
  }
  ISEDeviceApiController& controller = state.parts.DeviceApiControllerGet();
  ISEDeviceApiLifetime& lifetimes = state.parts.DeviceApiLifetimeGet();
  controller.DisplayMonitorSectionAttach(monitorName, identification);
  if (!lifetimes.PlugMissingDisplayMonitor(monitorName, desktop, m_pDeviceEvents, &bubble)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadMainEventHandler::Run DeviceApiLifetime.PlugMissingDisplayMonitor failed! %s\n",
                     Narrow(identification).c_str());
    // Unlike after a failed insert, the display list holds the service now. It must not go into
    // the gone set: its close report removes it through DisplayRemove, which also leads to the
    // section being detached.
    common->Disconnect(false);
    m_pEvents->OnEvtGuiBubble(bubble);
    return;
  }
  // Missing input devices do not end the connection: the viewer is told to the console as
  // connected and can still see the monitor.
  if (!lifetimes.PlugMissingInput(&bubble)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run DeviceApiLifetime.PlugMissingInput failed! %s\n",
                     Narrow(identification).c_str());
    m_pEvents->OnEvtGuiBubble(bubble);
  }
  m_pEvents->OnEvtConnectionEstablished(identification.c_str(), name.c_str());
}

// Handles a display's close report. First everything kept under the connection's address is
// dropped, then the service is removed, then the lifetimes of the devices it used are started, and
// last the console is told, unless the same device is still connected.
void SEThreadMainEventHandler::DisplayDisconnected_(RunState& state, const SEMainCommand& command) {
  auto* desktop = static_cast<ItsviewServerCommServiceDesktop*>(command.m_pService);
  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  // Copies: removing the service deletes it.
  const std::wstring identification = common->DeviceIdentificationGet();
  const std::wstring name = common->DeviceNameGet();
  SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S %S %S\n", CommandName(command.m_Code),
                   identification.c_str(), name.c_str());
  // These stores are keyed by the address of the common part. They must be cleared before the
  // service is deleted, since a later connection could get the same address and inherit half a
  // surrogate pair or an old rotation. Forgetting the input also still reads the connection.
  state.surrogates.Forget(common);
  InputForget_(state, common);
  state.rotations.erase(common);
  RepeatsReport_(state.repeats.Forget(common));
  // A service in this set never had a section attached nor was reported as established, so there
  // is nothing to detach and no drop to report.
  if (state.gone.erase(desktop) != 0) {
    delete desktop;
    return;
  }
  std::wstring monitorName;
  if (!state.parts.ComSvcManagerGet().DisplayRemove(desktop, monitorName)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run ComSvcManager.DisplayRemove failed! %s %s\n",
                     Narrow(identification).c_str(), Narrow(name).c_str());
    return;
  }
  state.parts.DeviceApiControllerGet().DisplayMonitorSectionDetach(monitorName);
  ISEDeviceApiLifetime& lifetimes = state.parts.DeviceApiLifetimeGet();
  // Only starts the lifetimes; the unplugging is left to Run. With kLifetimeMs at 0 they are due
  // when the commands of the current round have been run, so a close report does not unplug in the
  // middle of a round.
  lifetimes.ExpiryStartDisplayMonitor(monitorName, kLifetimeMs);
  lifetimes.ExpiryStartInput(kLifetimeMs);
  // A newer connection of the same device took over: that viewer is still here.
  if (DisplayFind(state.parts.DisplayListGet(), identification, true).found) {
    SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %s taken over, still connected\n",
                     Narrow(identification).c_str());
    return;
  }
  // The command's two numbers go where Shutdown_ passes the close kind and 0: the kind of close
  // first, then its detail.
  m_pEvents->OnEvtConnectionDropped(identification.c_str(), name.c_str(), command.m_First, command.m_Second);
}

void SEThreadMainEventHandler::SpeakerDisconnected_(RunState& state, const SEMainCommand& command) {
  auto* speaker = static_cast<ItsviewServerCommServiceSpeaker*>(command.m_pService);
  ItsviewServerCommServiceIdentifiedCommon* common = speaker->CommonGet();
  int32_t connectionType = 0;
  int32_t osType = 0;
  common->ConnectionInfoGet(connectionType, osType);
  SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S %s %s\n", CommandName(command.m_Code),
                   Narrow(common->DeviceIdentificationGet()).c_str(), Narrow(common->DeviceNameGet()).c_str());
  // Must come before the removal, because releases held for this connection may still read its
  // common part.
  InputForget_(state, common);
  state.parts.ComSvcManagerGet().AudioSpeakerRemove(speaker);
}

// The first number says whether the monitor is visible; the second is passed on to the console as
// it came. Touch and pen are plugged only when both are non-zero, while the viewers' visibility is
// reported in every case, also when plugging failed.
void SEThreadMainEventHandler::VisibilityChanged_(RunState& state, const SEMainCommand& command) {
  const std::wstring& monitorName = command.m_Name;
  SEUtilDebugTrace(SE_TRACE_COMMAND, L"SEThreadMainEventHandler::Run %S %d %S\n", CommandName(command.m_Code),
                   command.m_First, monitorName.c_str());
  ISEListCommServicesDisplay& list = state.parts.DisplayListGet();
  // A monitor named like its device belongs to that one viewer and gets touch and pen. Any other
  // name means a video wall, which is refused with a bubble. A failed touch does not keep the pen
  // from being tried.
  if (command.m_First != 0 && command.m_Second != 0) {
    DisplayLookup lookup = DisplayFind(list, monitorName, false);
    if (!lookup.found) {
      SEUtilDebugTrace(SE_TRACE_FAILURE,
                       L"SEThreadMainEventHandler::Run (Visibility) SEComSvcListIteratorDisplayFind failed! %S\n",
                       monitorName.c_str());
    } else if (!EqualNoCase(monitorName, lookup.service->CommonGet()->DeviceIdentificationGet())) {
      SEUtilDebugTrace(SE_TRACE_FAILURE,
                       L"SEThreadMainEventHandler::Run (Visibility) HID unsupported! Creative video wall %S\n",
                       monitorName.c_str());
      m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_HID_UNSUPPORTED);
    } else {
      ISEDeviceApiController& controller = state.parts.DeviceApiControllerGet();
      if (!controller.TouchPlug(monitorName)) {
        SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run DeviceApiController.TouchPlug failed! %S\n",
                         monitorName.c_str());
        m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_TOUCH_FAILED);
      }
      if (!controller.PenPlug(monitorName)) {
        SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadMainEventHandler::Run DeviceApiController.PenPlug failed! %S\n",
                         monitorName.c_str());
        m_pEvents->OnEvtGuiBubble(SE_GUI_BUBBLE_PEN_FAILED);
      }
    }
  }
  // Numbers the viewers that share this monitor. With sections "A", "B" and "a" and a change of
  // "A", the first viewer is reported with 0 and the third with 1; the second is skipped and uses
  // up no number.
  int32_t matches = 0;
  std::wstring sectionName;
  for (uint32_t index = 0;; ++index) {
    ItsviewServerCommServiceDesktop* desktop = list.Enumerate(index, &sectionName);
    if (!desktop) break;
    if (!EqualNoCase(sectionName, monitorName)) continue;
    ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
    m_pEvents->OnEvtDeviceDisplayVisibility(common->DeviceIdentificationGet().c_str(),
                                            common->DeviceNameGet().c_str(), command.m_First != 0, matches,
                                            command.m_Second != 0);
    ++matches;
  }
}

void SEThreadMainEventHandler::CoordinatesUpdate_(RunState& state, const SEMainCommand& command) {
  CommandTrace(command.m_Code);
  // Owns the payload from here on. Without one no coordinates are set, but the console still gets
  // the current list.
  std::unique_ptr<SEDisplayCoordinatesRecord> record(static_cast<SEDisplayCoordinatesRecord*>(command.m_pPayload));
  if (record)
    state.parts.DeviceApiControllerGet().DisplayCoordinatesSet(record->m_DisplayId, record->m_Reserved,
                                                               record->m_Coordinates);
  record.reset();
  uint32_t count = 0;
  // Held until the function returns, so the raw pointer given to the console stays valid during
  // the call.
  std::shared_ptr<const SEClientInfo> infos = state.parts.ComSvcManagerGet().ClientInfoListGet(count);
  m_pEvents->OnEvtDisplayCoordinatesUpdated(static_cast<int32_t>(count), infos.get());
}

void SEThreadMainEventHandler::RotationSend_(RunState& state, const SEMainCommand& command) {
  CommandTrace(SE_MAIN_CMD_SEND_ROTATION);
  auto* desktop = static_cast<ItsviewServerCommServiceDesktop*>(command.m_pService);
  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  // The rotations merged into this command while it waited are not reported
  // themselves, whatever becomes of it, nor is this one when it repeats the
  // last reported.
  uint32_t heldBack = static_cast<uint32_t>(std::max(command.m_Second, 0));
  // With 3 rotations merged into the command, a repeat of the last reported one makes 4 held back
  // and a real change leaves 3. With none merged, a change counts nothing.
  if (RotationUnchanged_(state, desktop)) ++heldBack;
  if (heldBack != 0)
    state.repeats.Count(common, kRepeatsRotation, common->DeviceIdentificationGet(), heldBack);
}

// True only when the rotation repeats the last one reported for this connection. False therefore
// covers two cases: it was reported just now, or it could not be reported at all.
bool SEThreadMainEventHandler::RotationUnchanged_(RunState& state, ItsviewServerCommServiceDesktop* desktop) {
  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  const std::wstring identification = common->DeviceIdentificationGet();
  // Read from the service when the command runs and not carried in it, so one command can stand
  // for several merged ones and still give the newest value.
  const int32_t rotation = desktop->RotationGet();
  if (rotation == -1) return false;
  const std::wstring monitorName = DisplayFind(state.parts.DisplayListGet(), identification, true).monitorName;
  // A video-wall section does not rotate the monitor.
  if (!EqualNoCase(identification, monitorName)) return false;
  uint64_t reserved = 0;
  int32_t serial = 0;
  bool visible = false;
  // The failures below return before the rotation is remembered. The same value is thus reported,
  // not taken for a repeat, when the viewer sends it again after the monitor is attached.
  if (!state.parts.DeviceApiControllerGet().DisplayMonitorInfoGet(monitorName, &reserved, &serial, nullptr,
                                                                  &visible)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadMainEventHandler::Run Rotation failed! DeviceApiController.DisplayMonitorInfoGet %s\n",
                     Narrow(identification).c_str());
    return false;
  }
  if (!visible) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadMainEventHandler::Run Rotation failed! Display monitor is not attached %s\n",
                     Narrow(monitorName).c_str());
    return false;
  }
  // The console hears of each change once, however often the viewer repeats it.
  const auto [last, first] = state.rotations.try_emplace(common, rotation);
  // For the values 1, 1, 2 the first is inserted and reported, the second returns here, and the
  // third replaces the stored value and is reported. The entry is erased when the connection
  // closes.
  if (!first && last->second == rotation) return true;
  last->second = rotation;
  m_pEvents->OnEvtDeviceDisplayRotation(serial, reserved, rotation);
  return false;
}

// Asked for hardware and software keys alike, before anything is mapped or queued. The events
// object decides from the system type, the connection type and whether the connection is
// encrypted.
bool SEThreadMainEventHandler::KeyboardAllowed_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common) {
  // A connection's answer never changes: once refused it is asked again, and
  // the refusal reported, only when the window has ended.
  if (state.repeats.Held(common, SE_GUI_BUBBLE_KEYBOARD_NEEDS_ENCRYPTION)) return false;
  int32_t connectionType = 0;
  int32_t osType = 0;
  common->ConnectionInfoGet(connectionType, osType);
  if (m_pEvents->OnEvtVerificationInputKeyboard(osType, connectionType, common->IsEncrypted())) return true;
  // The identification is stored with the window, because held-back counts may be reported when
  // the connection itself is already gone, as in Shutdown_.
  state.repeats.WindowOpen(common, SE_GUI_BUBBLE_KEYBOARD_NEEDS_ENCRYPTION, common->DeviceIdentificationGet());
  return false;
}

// Input that fails once tends to fail again with each event that follows. The first failure of a
// code on a connection raises the bubble and opens a window; further ones stay silent until it
// ends, and RepeatsReport_ then gives their number. Another code or connection has its own window.
void SEThreadMainEventHandler::InputBubbleRaise_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common,
                                                 int32_t code) {
  if (state.repeats.Held(common, code)) return;
  m_pEvents->OnEvtGuiBubble(code);
  state.repeats.WindowOpen(common, code, common->DeviceIdentificationGet());
}

// Rotations and bubbles share one store, told apart by the kind: 0 is a rotation, and other kinds
// are the bubble code itself. The lists come from ended windows, from a connection that closed and
// from the shutdown, so an empty one is usual and reports nothing.
void SEThreadMainEventHandler::RepeatsReport_(const std::vector<SERepeatsHeldBack::HeldBack>& heldBack) {
  for (const SERepeatsHeldBack::HeldBack& held : heldBack) {
    if (held.kind == kRepeatsRotation)
      m_pEvents->OnEvtDeviceDisplayRotationHeldBack(held.identification.c_str(), held.count);
    else
      m_pEvents->OnEvtGuiBubbleHeldBack(held.identification.c_str(), held.kind, held.count);
  }
}

void SEThreadMainEventHandler::InputRoute_(RunState& state, SEMainCommand& command) {
  // Copied first, because Hold may take the contents out of the command and the trace below still
  // needs the connection.
  void* const service = command.m_pService;
  SEMainCommandQueue::PushResult pushed;
  // Input is held while the connection has soft keys not yet typed, or it would overtake them: a
  // mouse click could land before the text typed ahead of it. True means that the command is no
  // longer this method's to handle, whether it was stored or dropped.
  if (state.deferred.Hold(command, pushed)) {
    InputFloodTrace_(pushed, service);
    return;
  }
  InputHandle_(state, command);
}

// Sends one input command without asking whether it should wait. It is reached directly from
// InputRoute_, from InputDeferredRun_ once keys are typed, and for the releases of a forgotten
// connection. Calling it elsewhere would break the order of a connection's input.
void SEThreadMainEventHandler::InputHandle_(RunState& state, SEMainCommand& command) {
  switch (command.m_Code) {
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE:
      KeyboardHardwareSend_(state, command);
      break;
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE:
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE:
      KeyboardSoftwareSend_(state, command);
      break;
    case SE_MAIN_CMD_SEND_INPUT_MOUSE: {
      CommandTrace(command.m_Code);
      std::unique_ptr<SEInputDataMouse> mouse(static_cast<SEInputDataMouse*>(command.m_pPayload));
      state.parts.DeviceApiControllerGet().MouseInputSend(mouse.get());
      break;
    }
    case SE_MAIN_CMD_SEND_INPUT_TOUCH:
      TouchSend_(state, command);
      break;
    case SE_MAIN_CMD_SEND_INPUT_PEN:
      PenSend_(state, command);
      break;
    default:
      break;
  }
}

// With a mouse move, a soft key and a click held, the move is sent and the key handed over; the
// click stays until that key's report brings the loop here again. A soft key that is refused or
// has no mapping leaves nothing pending, so the loop goes on past it.
void SEThreadMainEventHandler::InputDeferredRun_(RunState& state, const void* source) {
  // Stops at a soft key handed to be typed: what follows it waits again.
  SEMainCommand command;
  while (state.deferred.Next(source, command)) InputHandle_(state, command);
}

// Takes back all input of one connection, which must still exist. A key being typed at this moment
// is still reported later, and that report is handled by address alone.
void SEThreadMainEventHandler::InputForget_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common) {
  // The waiting keys are dropped first, so that the typing thread does not go on with them after
  // the releases have been sent.
  state.softKeys.Drop(common);
  InputReleasesRun_(state, state.deferred.Forget(common));
}

void SEThreadMainEventHandler::InputForgetAll_(RunState& state) {
  state.softKeys.DropAll();
  InputReleasesRun_(state, state.deferred.ForgetAll());
}

void SEThreadMainEventHandler::InputReleasesRun_(RunState& state, std::vector<SEMainCommand> commands) {
  // A key or button released after the soft keys must not stay pressed; a
  // press whose release will never come must not be made.
  for (SEMainCommand& command : commands) {
    // Of a held press of A, a release of A and a release of a mouse button, just the two releases
    // are sent. Those pass their payload to the handler; the others are deleted here, as nobody
    // else will do it.
    if (SEMainCommandQueue::ReleaseIs(command))
      InputHandle_(state, command);
    else
      SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
  }
}

void SEThreadMainEventHandler::KeyboardHardwareSend_(RunState& state, const SEMainCommand& command) {
  CommandTrace(command.m_Code);
  // Taken over before the permission is checked, so that a refused key is released as well.
  std::unique_ptr<SEInputDataKeyboard> keyboard(static_cast<SEInputDataKeyboard*>(command.m_pPayload));
  auto* common = static_cast<ItsviewServerCommServiceIdentifiedCommon*>(command.m_pService);
  if (!KeyboardAllowed_(state, common)) return;
  int32_t connectionType = 0;
  int32_t osType = 0;
  common->ConnectionInfoGet(connectionType, osType);
  // Goes into the mapping and comes back changed where the mapping needs it, so the value sent
  // must be the one after the call.
  uint8_t flags = static_cast<uint8_t>(keyboard->m_Flags);
  const uint32_t scanCode = state.parts.InputKeyboardMappingGet().ScanCodeGet(
      static_cast<uint32_t>(keyboard->m_Code), static_cast<uint32_t>(keyboard->m_Value), connectionType, osType,
      &flags);
  state.parts.DeviceApiControllerGet().KeyboardInputSend(static_cast<uint32_t>(keyboard->m_Code),
                                                         static_cast<int32_t>(scanCode), flags, osType);
}

void SEThreadMainEventHandler::KeyboardSoftwareSend_(RunState& state, const SEMainCommand& command) {
  CommandTrace(command.m_Code);
  auto* common = static_cast<ItsviewServerCommServiceIdentifiedCommon*>(command.m_pService);
  if (!KeyboardAllowed_(state, common)) return;
  if (command.m_Code == SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE) {
    // A character outside the 16-bit range comes as two commands, one for each half of its UTF-16
    // pair, so a push may give no code point yet: D83D and DE00 together make 1F600. The half is
    // kept for each connection, as two viewers may type at the same time.
    for (uint32_t codePoint : state.surrogates.Push(common, static_cast<uint32_t>(command.m_First)))
      SoftKeySubmit_(state, common, command.m_Code, static_cast<int32_t>(codePoint), kSoftKeyUnicode);
    return;
  }
  int32_t connectionType = 0;
  int32_t osType = 0;
  common->ConnectionInfoGet(connectionType, osType);
  uint8_t flags = 0;
  const uint32_t scanCode = state.parts.InputKeyboardMappingGet().ScanCodeGet(
      static_cast<uint32_t>(command.m_First), 0, connectionType, osType, &flags);
  // Without a scan code there is nothing to type. It returns before the key is marked as pending,
  // since no report would ever come to let the later input go on.
  if (scanCode == 0) return;
  SoftKeySubmit_(state, common, command.m_Code, static_cast<int32_t>(scanCode), flags | kSoftKeyScanCode);
}

void SEThreadMainEventHandler::SoftKeySubmit_(RunState& state, ItsviewServerCommServiceIdentifiedCommon* common,
                                              int32_t commandCode, int32_t code, uint32_t flags) {
  // Marks the key as pending and gets the token that the typing thread sends back. Each token must
  // be finished by one KeyTyped, from the loop's report or from the refusal below; otherwise the
  // connection's input would stay held until it is forgotten.
  const uint64_t token = state.deferred.KeyPending(common);
  // A key dropped is done with at once.
  if (!state.softKeys.KeySubmit(common, token, commandCode, code, flags)) state.deferred.KeyTyped(common, token);
}

void SEThreadMainEventHandler::TouchSend_(RunState& state, const SEMainCommand& command) {
  CommandTrace(command.m_Code);
  std::unique_ptr<SEInputDataTouch> touch(static_cast<SEInputDataTouch*>(command.m_pPayload));
  auto* common = static_cast<ItsviewServerCommServiceIdentifiedCommon*>(command.m_pService);
  const std::wstring identification = common->DeviceIdentificationGet();
  DisplayLookup lookup = DisplayFind(state.parts.DisplayListGet(), identification, true);
  const std::vector<SEInputContact>& contacts = touch->ContactsGet();
  // Emulation is the rule. The viewer's choice counts only on its own monitor, with at least one
  // contact, and when the lowest flag bit of the first contact is set. There a command value of 0
  // with flags 3 turns it off, while the same value with flags 2 leaves it on. A video-wall
  // section always emulates.
  bool emulate = true;
  if (EqualNoCase(identification, lookup.monitorName) && touch->CountGet() != 0 && !contacts.empty() &&
      (contacts[0].flags & 1u) != 0)
    emulate = command.m_First == 1;
  // If the display is no longer listed, the monitor name is empty and the settings are null.
  // Nothing is checked before the call; a refusal by the controller becomes a bubble, at most one
  // for each window.
  if (!state.parts.DeviceApiControllerGet().TouchInputSend(touch.get(), lookup.monitorName, emulate,
                                                           SettingsOf(lookup)))
    InputBubbleRaise_(state, common, SE_GUI_BUBBLE_TOUCH_FAILED);
}

// Follows the same path as touch: the payload is owned at once and the display is looked up by the
// sender's identification for its monitor and section. There is no emulation for the pen, so the
// command's numbers are not used.
void SEThreadMainEventHandler::PenSend_(RunState& state, const SEMainCommand& command) {
  CommandTrace(command.m_Code);
  std::unique_ptr<SEInputDataPen> pen(static_cast<SEInputDataPen*>(command.m_pPayload));
  auto* common = static_cast<ItsviewServerCommServiceIdentifiedCommon*>(command.m_pService);
  DisplayLookup lookup = DisplayFind(state.parts.DisplayListGet(), common->DeviceIdentificationGet(), true);
  // The settings belong to the lookup's result, so the lookup has to stay alive until this call
  // has returned.
  if (!state.parts.DeviceApiControllerGet().PenInputSend(pen.get(), lookup.monitorName, SettingsOf(lookup)))
    InputBubbleRaise_(state, common, SE_GUI_BUBBLE_PEN_FAILED);
}
