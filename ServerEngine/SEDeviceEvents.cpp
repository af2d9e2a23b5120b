/*
 * Forwards monitor reports to the main loop as commands that carry the monitor's name. The handler
 * must be set before the first report, because it is used without a null test. A refused command
 * is traced and not returned, so the caller does not learn of it.
 */
#include "SEDeviceEvents.h"

#include "SEThreadMainEventHandler.h"
#include "SEUtil.h"

void SEDeviceEvents::MainEventHandlerSet(SEThreadMainEventHandler* handler) { m_pThreadMainEventHandler = handler; }

// Touch and pen go as separate commands, and a refused touch command does not keep the pen command
// from being submitted.
void SEDeviceEvents::OnUnplugged(const std::wstring& monitorName) {
  if (!m_pThreadMainEventHandler->CommandSubmit(SE_MAIN_CMD_INPUT_TOUCH_UNPLUG, nullptr, 0, 0, nullptr, 0,
                                                monitorName))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceEvents::OnUnplugged failed! m_ThreadMainEventHandler.CommandSubmit (touch)\n");
  if (!m_pThreadMainEventHandler->CommandSubmit(SE_MAIN_CMD_INPUT_PEN_UNPLUG, nullptr, 0, 0, nullptr, 0,
                                                monitorName))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceEvents::OnUnplugged failed! m_ThreadMainEventHandler.CommandSubmit (pen)\n");
}

// Both booleans travel as 0 or 1 in the command's two number arguments.
void SEDeviceEvents::OnVisibility(const std::wstring& monitorName, bool visible, bool firstFramePending) {
  if (!m_pThreadMainEventHandler->CommandSubmit(SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED, nullptr, visible ? 1 : 0,
                                                firstFramePending ? 1 : 0, nullptr, 0, monitorName))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceEvents::OnVisibility failed! m_ThreadMainEventHandler.CommandSubmit\n");
}

void SEDeviceEvents::OnVisibleNotify(bool) {}
