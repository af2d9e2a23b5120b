#include "SIThreadListener.h"

#include <chrono>
#include <cstring>

#include "L4UtilDebug.h"
#include "L5UtilDebugTrace.h"
#include "PLSEventManualReset.h"
#include "SEUtil.h"

namespace {

constexpr auto kSubscribeRetry = std::chrono::seconds(3);

// Without a listener the engine keeps running but no viewer can reach it:
// say so, and when that ends, in every trace family that is switched on.
void ListenerTrace(const wchar_t* line) {
  SIUtilDebugTrace(SI_TRACE_ALWAYS, line);
  SEUtilDebugTrace(SE_TRACE_ALWAYS, line);
  L4UtilDebugTrace(SI_TRACE_ALWAYS, line);
  L5UtilDebugTrace(SI_TRACE_ALWAYS, line);
}

}  // namespace

SIThreadListener::~SIThreadListener() {
  // Run uses the members below.
  StopRequest();
  Wait(PLS_INFINITE);
}

bool SIThreadListener::Start(ItsviewCommConnectorL5* connector, ItsviewServerCommunicationEvents* events,
                             const uint8_t* discoveryReply, const char* discoveryRequest) {
  if (!connector || !events) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIThreadListener::Start failed! Invalid parameter\n");
    return false;
  }
  // A running listener keeps its own connector.
  if (IsRunning()) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIThreadListener::Start failed!\n");
    return false;
  }
  Wait(PLS_INFINITE);  // joins a listener that ended on its own
  {
    std::lock_guard guard(m_ConnectorLock);
    m_pCommLayer5Connector = connector;
    m_StopRequested = false;
  }
  m_pCommunicationEvents = events;
  if (discoveryReply) {
    m_pDiscoveryReply = new uint8_t[L5_DISCOVERY_REPLY_SIZE];
    std::memcpy(m_pDiscoveryReply, discoveryReply, L5_DISCOVERY_REPLY_SIZE);
  }
  m_DiscoveryRequest = discoveryRequest ? discoveryRequest : "";
  if (PLSThreadBase::Start()) return true;
  SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIThreadListener::Start failed!\n");
  {
    std::lock_guard guard(m_ConnectorLock);
    m_pCommLayer5Connector = nullptr;
  }
  delete[] m_pDiscoveryReply;
  m_pDiscoveryReply = nullptr;
  return false;
}

void SIThreadListener::StopRequest() {
  std::lock_guard guard(m_ConnectorLock);
  m_StopRequested = true;
  m_StopWake.notify_all();
  if (!m_pCommLayer5Connector || !m_Subscribed) return;
  m_pCommLayer5Connector->Unsubscribe();
  m_pCommLayer5Connector->Exit();
}

void SIThreadListener::Run() {
  SIUtilDebugTrace(SI_TRACE_OPERATION, L">> SIThreadListener::Run\n");
  ItsviewCommConnectorL5* connector;
  bool listen = false;
  {
    // Subscribing and a stop request's unsubscribing never overlap; a stop
    // request before the subscription leaves nothing to subscribe.
    std::unique_lock guard(m_ConnectorLock);
    connector = m_pCommLayer5Connector;
    bool failed = false;
    while (!m_StopRequested) {
      listen = connector->Subscribe(m_pDiscoveryReply, m_DiscoveryRequest.c_str(),
                                    static_cast<uint32_t>(m_DiscoveryRequest.size()));
      m_Subscribed = true;  // also a failed subscription may have started the accept thread
      if (listen) break;
      // Once per streak of failures, not once per try.
      if (!failed) {
        SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIThreadListener::Run failed! m_pCommLayer5Connector->Subscribe\n");
        ListenerTrace(L"SIThreadListener::Run no listener: viewers cannot connect (port in use?)\n");
        failed = true;
      }
      connector->Unsubscribe();
      m_Subscribed = false;
      m_StopWake.wait_for(guard, kSubscribeRetry, [this] { return m_StopRequested; });
    }
    if (listen && failed) ListenerTrace(L"SIThreadListener::Run listening: viewers can connect now\n");
  }
  if (listen) connector->Listen(m_pCommunicationEvents);
  {
    std::lock_guard guard(m_ConnectorLock);
    // Without a stop request (failed subscription, failed wait) this thread
    // ends what it subscribed.
    if (m_Subscribed && !m_StopRequested) connector->Unsubscribe();
    m_Subscribed = false;
    m_pCommLayer5Connector = nullptr;
  }
  tsviewCommL5ConnectorDelete(connector);
  delete[] m_pDiscoveryReply;
  m_pDiscoveryReply = nullptr;
  SIUtilDebugTrace(SI_TRACE_OPERATION, L"<< SIThreadListener::Run\n");
}
