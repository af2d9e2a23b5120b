/*
 * Turns calls from outside into commands for the main event loop, so that the work runs on the
 * loop's thread and not on the caller's. Most callers do not learn of a failed submit, which is
 * only traced; Start alone returns its failure. Delays, quiet time and compression quality go
 * directly to the settings functions without passing through the loop.
 */
#include "SEServer.h"

#include <memory>

#include "IsrvLibImgContext.h"
#include "PLSEventManualReset.h"
#include "SEDisplayCoordinates.h"
#include "SEUtil.h"
#include "SISettingsDisplay.h"

SEServer::SEServer() : m_ThreadMainEventHandler(&m_DeviceEvents), m_CommunicationEvents(&m_ThreadMainEventHandler) {
  // The event handler and the device events refer to each other, so one of the two links has to be
  // set after construction.
  m_DeviceEvents.MainEventHandlerSet(&m_ThreadMainEventHandler);
}

ItsviewServerCommunicationEvents* SEServer::CommunicationEventsGet() { return &m_CommunicationEvents; }

bool SEServer::Start(IkorvidApi* api, IkorvidApi2* api2, ItsviewLibServerEvents* events, uint64_t value1,
                     uint64_t value2, const wchar_t* adapterName, bool flag) {
  if (!api || !api2) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::Start failed! Invalid IkorvidApi/IkorvidApi2 parameter\n");
    return false;
  }
  if (!events) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::Start failed! nullptr == pEvents\n");
    return false;
  }
  // A null name becomes an empty one, because a std::wstring must not be built from a null
  // pointer.
  const std::wstring name = adapterName ? adapterName : L"";
  if (!m_ThreadMainEventHandler.Start(api, api2, events, value1, value2, name, flag)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::Start m_ThreadMainEventHandler.Start failed!");
    return false;
  }
  return true;
}

void SEServer::Stop() {
  // Does nothing when the loop is not running. Otherwise it blocks until the thread has ended, so
  // it must not be called on the loop's own thread, which would wait for itself.
  if (!m_ThreadMainEventHandler.IsRunning()) return;
  m_ThreadMainEventHandler.RequestExit();
  m_ThreadMainEventHandler.Wait(PLS_INFINITE);
}

// Blocks the caller until the loop has dealt with the suspend, by queuing a second command that
// sets an event. If the first submit fails there is nothing to wait for.
void SEServer::RaiseEvtPowerSuspended() {
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_EVT_POWER_SUSPEND, nullptr, 0, 0, nullptr, 0, L"")) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"Server::RaiseEvtPowerSuspended failed! m_ThreadMainEventHandler.CommandSubmit (1)\n");
    return;
  }
  // The event lives on this stack while the queued command points to it. The wait therefore has no
  // time limit: returning early would leave the loop with a dangling pointer.
  PLSEventManualReset done(false);
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_CMD_WAIT_SYNC, &done, 0, 0, nullptr, 0, L"")) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"Server::RaiseEvtPowerSuspended failed! m_ThreadMainEventHandler.CommandSubmit (2)\n");
    return;
  }
  // Commands run in order, so the event is set once the suspend has run (or
  // when the loop drains its queue at shutdown).
  if (done.Wait(PLS_INFINITE) != PLS_WAIT_OBJECT_0)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::RaiseEvtPowerSuspended Event.Wait failed!\n");
}

// Unlike the suspend, this returns as soon as the command is queued.
void SEServer::RaiseEvtPowerResumed() {
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_EVT_POWER_RESUMED, nullptr, 0, 0, nullptr, 0, L""))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::RaiseEvtPowerResumed failed!\n");
}

void SEServer::DisplayCoordinatesUpdate(int32_t displayId, uint64_t reserved, _RECT desktop, int32_t rotation,
                                        _RECT image, _RECT total, bool flag) {
  auto record = std::make_unique<SEDisplayCoordinatesRecord>();
  record->m_Reserved = reserved;
  record->m_DisplayId = displayId;
  record->m_Flag = flag;
  // The order differs from the parameter list: rotation comes last here. The three rectangles
  // share one type, so the compiler would not notice a swap.
  record->m_Coordinates = {desktop, image, total, rotation};
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE, nullptr, 0, 0, record.get(), 0,
                                              L"")) {
    // The record is still held by the unique_ptr here and is freed on return.
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::DisplayCoordinatesUpdate failed!\n");
    return;
  }
  // The loop may already have freed the record by now; release only gives up the pointer and does
  // not touch what it points to.
  record.release();  // the command owns it now
}

void SEServer::SettingsClear() {
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_CMD_SETTINGS_CLEAR, nullptr, 0, 0, nullptr, 0, L""))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::SettingsClear failed!\n");
}

uint32_t SEServer::ConnectionLossDelayGet() { return PLSSettingsServerGlobal::ConnectionLossDelayGet(); }

void SEServer::ConnectionLossDelaySet(uint32_t value) { PLSSettingsServerGlobal::ConnectionLossDelaySet(value); }

uint32_t SEServer::ConnectionCloseDelayGet() { return PLSSettingsServerGlobal::ConnectionCloseDelayGet(); }

void SEServer::ConnectionCloseDelaySet(uint32_t value) { PLSSettingsServerGlobal::ConnectionCloseDelaySet(value); }

bool SEServer::FrameQuietTimeValid() { return FrameQuietTimeGet() != 0xFFFFFFFFu; }

// Stores one less than the given value: 151 stores 150, 1 stores 0, and 0 wraps to 0xFFFFFFFF, the
// number FrameQuietTimeValid compares with.
void SEServer::FrameQuietTimeSet(uint32_t value) { FrameQuietTimeStore(value - 1); }

uint64_t SEServer::ReservedValueGet() { return 0; }

void SEServer::ReservedAction() {}

void SEServer::SettingsClear(const std::wstring& monitorName) {
  // The name travels in the command itself and not as a payload, so there is no record to free if
  // the submit fails.
  if (!m_ThreadMainEventHandler.CommandSubmit(SE_MAIN_CMD_SETTINGS_CLEAR_MONITOR, nullptr, 0, 0, nullptr, 0,
                                              monitorName))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEServer::SettingsClear failed! %s\n",
                     SEUtilWideToUtf8(monitorName.c_str()).c_str());
}

int32_t SEServer::CompressionQualityGet(const std::wstring& monitorName) {
  return SISettingsDisplay::WallCompressionQualityGet(monitorName);
}

void SEServer::CompressionQualitySet(const std::wstring& monitorName, uint32_t value) {
  SISettingsDisplay::WallCompressionQualitySet(monitorName, value);
}

void SEServer::ReservedNotifyFirst() {}

void SEServer::ReservedNotifySecond() {}

void SEServer::DebugLevelSet(uint32_t apiLevel, uint32_t serverLevel, uint32_t imageLevel, PLTraceSink sink) {
  // This call takes the server level before the api level, the reverse of the parameters above.
  // Both are plain integers, so a mix-up would compile. The image library keeps its own level but
  // gets the same sink.
  SEUtilDebugLevelSet(serverLevel, apiLevel, sink);
  tsviewLibImgDebugLevelSet(imageLevel, sink);
}

void SEServer::MainLoopHook() { m_ThreadMainEventHandler.MainLoopHook(); }
