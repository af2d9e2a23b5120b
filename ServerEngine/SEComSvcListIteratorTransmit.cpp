/*
 * Applies one action to each connection whose section matches the monitor name and, where the
 * visitor was given them, the settings. The flow-control and disconnect visitors forward a single
 * call, while the visibility and frame visitors get the connection's own factory, build a message
 * with it and submit that. None of them sets m_Stop, so one connection's failure does not keep the
 * action from the next. Where there is an m_Result, it is only ever raised, so one success counts
 * for the whole walk.
 */
#include "SEComSvcListIteratorTransmit.h"

#include "SEUtil.h"

namespace {

constexpr int32_t kConnectionTypeHtml5 = 1;

}  // namespace

void SEComSvcListIteratorDisplayDisconnect::Execute(ItsviewServerCommServiceDesktop* service,
                                                    SEDisplayMonitorSection& section) {
  if (Matches_(section)) service->CommonGet()->Disconnect(false);
}

void SEComSvcListIteratorDisplayFlowControlStart::Execute(ItsviewServerCommServiceDesktop* service,
                                                          SEDisplayMonitorSection& section) {
  if (Matches_(section)) service->FlowControlStart();
}

void SEComSvcListIteratorDisplayFlowControlWait::Execute(ItsviewServerCommServiceDesktop* service,
                                                         SEDisplayMonitorSection& section) {
  // The wait happens inside Execute, so matching connections are waited for one after another and
  // their waiting times add up.
  if (Matches_(section)) service->FlowControlWait();
}

void SEComSvcListIteratorDisplayFrameRefreshTake::Execute(ItsviewServerCommServiceDesktop* service,
                                                          SEDisplayMonitorSection& section) {
  // Each matching connection is asked even when m_Result is already true. If two viewers dropped
  // frames, one walk takes both requests and a single full picture answers them; stopping at the
  // first would leave the second request pending for the next walk.
  if (Matches_(section) && service->FrameRefreshTake()) m_Result = true;
}

void SEComSvcListIteratorDisplayFlowControlReset::Execute(ItsviewServerCommServiceDesktop* service,
                                                          SEDisplayMonitorSection& section) {
  // Matched by monitor name alone, so all sections of the monitor are reset, while start and wait
  // act on one section's settings.
  if (Matches_(section)) service->FlowControlReset();
}

void SEComSvcListIteratorDisplayTransmitVisibility::Execute(ItsviewServerCommServiceDesktop* service,
                                                            SEDisplayMonitorSection& section) {
  if (!Matches_(section)) return;
  ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
  ItsviewCommSvcTransmitBufferFactory* factory = common->TransmitBufferFactoryGet();
  if (!factory) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! TransmitBufferFactoryGet\n");
    return;
  }
  // The count is signed here and unsigned in the message, so it must not be negative: -1 would
  // become 4294967295.
  ItsviewCommSvcTransmitBuffer* buffer = factory->CreateVisibility(m_Visible, static_cast<uint32_t>(m_Count));
  if (!buffer) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! pFactory->CreateVisibility\n");
    return;
  }
  if (!common->TransmitBufferSubmit(buffer))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! TransmitBufferSubmit %s\n",
                     SEComSvcListIdentificationUtf8(service).c_str());
}

void SEComSvcListIteratorDisplayTransmitFragmentReset::Execute(ItsviewServerCommServiceDesktop* service,
                                                               SEDisplayMonitorSection& section) {
  ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
  int32_t connectionType = 0, osType = 0;
  // Asked per connection, because browser and other viewers can show the same monitor at once.
  common->ConnectionInfoGet(connectionType, osType);
  if (connectionType == kConnectionTypeHtml5 || !Matches_(section)) return;
  if (!common->TransmitFragmentReset())
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitFragmentReset::Execute failed! TransmitFragmentReset %s\n",
                     SEComSvcListIdentificationUtf8(service).c_str());
}

void SEComSvcListIteratorDisplayTransmitFrame::Execute(ItsviewServerCommServiceDesktop* service,
                                                       SEDisplayMonitorSection& section) {
  if (!Matches_(section)) return;
  ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
  ItsviewCommSvcTransmitBufferFactory* factory = common->TransmitBufferFactoryGet();
  if (!factory) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitFrame::Execute failed! TransmitBufferFactoryGet\n");
    return;
  }
  // The only constructor passes the section as settings, so the optional is always filled here.
  // Matches_ has just found this connection's section equal to it, so the values describe what the
  // viewer expects.
  const SEDisplayMonitorSectionSettings& settings = *m_Settings;
  // A new message is built for each connection around the same payload: three viewers of a section
  // get three messages, but the frame is encoded once. The fields come from the section the
  // visitor was built with.
  ItsviewCommSvcTransmitBuffer* message = factory->CreateFrameUpdate(
      m_pPayload, static_cast<uint32_t>(settings.Width), static_cast<uint32_t>(settings.Height),
      static_cast<uint32_t>(m_Pitch), &m_Update, settings.EncodingType, settings.Subsampling, settings.Quality,
      settings.FragmentCount, 0);
  if (!message) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitFrame::Execute failed! pFactory->CreateFrameUpdate\n");
    return;
  }
  // Handed over when any viewer of the section took it.
  if (common->TransmitBufferSubmit(message))
    m_Result = true;
  else
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitFrame::Execute failed! TransmitBufferSubmit %s\n",
                     SEComSvcListIdentificationUtf8(service).c_str());
}

void SEComSvcListIteratorDisplayTransmitError::Execute(ItsviewServerCommServiceDesktop* service,
                                                       SEDisplayMonitorSection& section) {
  // Built without settings, the visitor reaches all sections of the monitor; built with them, only
  // the connections on that section.
  if (!Matches_(section)) return;
  if (!service->CommonGet()->TransmitError(m_Code))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayTransmitError::Execute failed! TransmitDisconnectRequest %s\n",
                     SEComSvcListIdentificationUtf8(service).c_str());
}
