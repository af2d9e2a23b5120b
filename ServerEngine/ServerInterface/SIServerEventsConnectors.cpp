/*
 * Turns the encryption settings into a listening endpoint. Enabling configures TLS on the layer-4
 * connector, builds a discovery reply with the same port and TLS state, wraps the connector in a
 * layer-5 one and gives that to the listener thread. Disabling stops the thread and joins it, so
 * the next enable finds none running. Endpoint, key suffix and settings are read while enabling,
 * so a change takes effect at the next enable.
 */
#include "SIServerEventsConnectors.h"

#include "ItsviewCommConnectorL5.h"
#include "ItsviewLibServerEvents.h"
#include "PLSEventManualReset.h"
#include "SEUtil.h"
#include "SIDiscoveryReply.h"
#include "SISettings.h"

namespace {

constexpr char kIdentityHint[] = "Oeaavw_okocnbdr";
// Shared with every viewer, so no setting of the user's can change it.
constexpr char kPreSharedKeySuffix[] = "7C3E90B4D25F68E1C04A9B37F2D8065E";
// Handed to Subscribe with its length, 20 bytes without the terminating zero.
constexpr char kDiscoveryRequest[] = "TESSAVIEW-NET-CLIENT";

}  // namespace

SIServerEventsConnectors& SIServerEventsConnectorsGet() {
  static SIServerEventsConnectors connectors;
  return connectors;
}

SIServerEventsConnectors::SIServerEventsConnectors() : m_PreSharedKeySuffix(kPreSharedKeySuffix) {}

// The listener keeps the endpoint it was created with; new values wait for the next
// OnConnectorsEnable.
void SIServerEventsConnectors::ListenEndpointSet(uint32_t address, uint16_t port) {
  m_ListenAddress = address;
  m_ListenPort = port;
}

void SIServerEventsConnectors::PreSharedKeySuffixSet(const std::string& suffix) { m_PreSharedKeySuffix = suffix; }

// The two parts are joined without a separator, so a viewer has to build its key text in the same
// order and encoding.
std::string SIServerEventsConnectors::PreSharedKeyTextGet() {
  return SEUtilWideToUtf8(SISettings::Layer4EncryptionPasswordGet().c_str()) + m_PreSharedKeySuffix;
}

ItsviewCommConnectorL4* SIServerEventsConnectors::ConnectorL4NetTcpGet_(bool& tlsEnabled) {
  ItsviewCommConnectorL4* connector = tsviewCommL4NetTcpEnumeratorGet();
  if (!connector) {
    SIUtilDebugTrace(SI_TRACE_FAILURE,
                     L"SIServerEvents::ConnectorL4NetTcpGet_ failed! tsviewCommL4NetTcpEnumeratorGet\n");
    return nullptr;
  }
  // Written only once a connector exists. A null result with tlsEnabled still as the caller set it
  // therefore means there was no connector, and one with true means TLS could not be set up.
  tlsEnabled = SISettings::Layer4EncryptionSslIsEnabled();
  if (tlsEnabled && SISettings::Layer4EncryptionPasswordGet().empty())
    SIUtilDebugTrace(SI_TRACE_ALWAYS,
                     L"SIServerEvents::ConnectorL4NetTcpGet_ warning! Encryption without a password: the key is "
                     L"public\n");
  const std::string keyText = PreSharedKeyTextGet();
  const auto pipelines = static_cast<int32_t>(SISettings::Layer4EncryptionSslCountPipelinesGet());
  // Called with TLS off too, because the connector is process-wide and may still carry the state
  // of an earlier enable. A failure with TLS off is traced and the connector is used all the same.
  if (!EncryptionSslSet(tlsEnabled, keyText.c_str(), kIdentityHint, pipelines)) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::ConnectorL4NetTcpGet_ failed! EncryptionSslSet\n");
    // Plain connections while discovery says TLS would hand the viewers'
    // input to anyone on the network: no listening at all then.
    if (tlsEnabled) {
      SIUtilDebugTrace(SI_TRACE_ALWAYS,
                       L"SIServerEvents::ConnectorL4NetTcpGet_ failed! Encryption is required but TLS is not "
                       L"available: not listening\n");
      return nullptr;
    }
  }
  return connector;
}

bool SIServerEventsConnectors::OnConnectorsEnable(bool, ItsviewServerCommunicationEvents* events, int32_t& bubble) {
  bool tlsEnabled = false;
  ItsviewCommConnectorL4* connector = ConnectorL4NetTcpGet_(tlsEnabled);
  if (!connector) {
    if (tlsEnabled) bubble = SE_GUI_BUBBLE_ENCRYPTION_UNAVAILABLE;
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::OnConnectorsEnable failed! ConnectorL4NetTcpGet_\n");
    return false;
  }
  // Loaded once, so that the discovery reply and the connector name the same port even if
  // ListenEndpointSet runs in between.
  const uint16_t port = m_ListenPort.load();
  const SIDiscoveryReply reply = SIDiscoveryReplyBuild(SIDiscoveryHostNameGet(), port, tlsEnabled);
  ItsviewCommConnectorL5* layer5 = tsviewCommL5ConnectorCreate(connector, m_ListenAddress.load(), port);
  if (!m_ThreadListener.Start(layer5, events, reply.data(), kDiscoveryRequest)) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::OnConnectorsEnable NET TCP failed!\n");
    // A refused Start leaves the connector with its caller; after a successful one the listener
    // thread deletes it.
    tsviewCommL5ConnectorDelete(layer5);
    return false;
  }
  return true;
}

void SIServerEventsConnectors::OnConnectorsDisable(bool) {
  // The request has to come first: the wait has no time limit, and a listening thread ends only
  // when asked to or when its Listen fails.
  m_ThreadListener.StopRequest();
  m_ThreadListener.Wait(PLS_INFINITE);
}
