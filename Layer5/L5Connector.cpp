/*
 * Accepts connections from a layer-4 connector, wraps each in an L5CommunicationServiceCore and
 * offers it to the engine through its events. Listen does this on the calling thread until the
 * wait for a connection fails or Exit has cleared the connector pointer. Each method that needs
 * the connector loads the pointer once and works with that copy, so a change in between cannot
 * turn it null halfway.
 */
#include "L5Connector.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "L5CommunicationServiceCore.h"
#include "L5UtilDebugTrace.h"
#include "PLSSettingsCommL5.h"
#include "SEUtil.h"

// The caller owns the result and gives it back through tsviewCommL5ConnectorDelete. The settings
// are one shared instance.
ItsviewCommConnectorL5* tsviewCommL5ConnectorCreate(ItsviewCommConnectorL4* connector, uint32_t address,
                                                    uint16_t port) {
  return new L5Connector(&PLSSettingsCommL5::Instance(), connector, address, port);
}

void tsviewCommL5ConnectorDelete(ItsviewCommConnectorL5* connector) { delete connector; }

L5Connector::L5Connector(ItsviewCommL5NativeSettings* settings, ItsviewCommConnectorL4* connector, uint32_t address,
                         uint16_t port)
    : m_pL4Connector(connector), m_Address(address), m_Port(port), m_pSettings(settings) {}

bool L5Connector::Subscribe(const uint8_t* discoveryReply, const char* request, uint32_t requestLength) {
  ItsviewCommConnectorL4* connector = m_pL4Connector.load();
  if (!connector) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Subscribe failed! nullptr == m_pL4Connector\n");
    return false;
  }
  // A null reply switches discovery off, and the reply size is then passed as 0.
  const bool discovery = discoveryReply != nullptr;
  if (!connector->Subscribe(m_Address, m_Port, discovery, discoveryReply, discovery ? L5_DISCOVERY_REPLY_SIZE : 0,
                            request, requestLength)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Subscribe failed! m_pL4Connector->Subscribe\n");
    return false;
  }
  return true;
}

void L5Connector::Unsubscribe() {
  ItsviewCommConnectorL4* connector = m_pL4Connector.load();
  if (!connector) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Unsubscribe failed! nullptr == m_pL4Connector\n");
    return;
  }
  connector->Unsubscribe();
}

void L5Connector::Exit() {
  ItsviewCommConnectorL4* connector = m_pL4Connector.load();
  if (!connector) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Exit failed! nullptr == m_pL4Connector\n");
    return;
  }
  connector->Exit();
  // Cleared after the layer-4 exit; later calls find null, trace the failure and return.
  m_pL4Connector.store(nullptr);
}

void L5Connector::Listen(ItsviewServerCommunicationEvents* events) {
  L5UtilDebugTrace(L5_TRACE_OPERATION, L">> L5Connector::Listen\n");
  // Connections the engine refused; their transports are shut down only now.
  std::vector<std::unique_ptr<ItsviewCommLayer4TransportInstance>> orphaned;
  for (;;) {
    // Loaded again in each round, so the loop notices an Exit that came in the meantime.
    ItsviewCommConnectorL4* connector = m_pL4Connector.load();
    if (!connector) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Listen failed! nullptr == m_pL4Connector\n");
      break;
    }
    ItsviewCommLayer4TransportInstance* transport = nullptr;
    std::wostringstream peer;
    if (!connector->WaitForConnection(&transport, peer)) break;
    const std::wstring peerWide = peer.str();
    std::u16string peerText;
    peerText.reserve(peerWide.size());
    // Keeps the low 16 bits of each character. With a 32-bit wchar_t, 0x1F600 would become 0xF600;
    // 16-bit units pass unchanged.
    for (wchar_t character : peerWide) peerText.push_back(static_cast<char16_t>(character & 0xFFFF));
    auto* core = new L5CommunicationServiceCore(transport, peerText, events, m_pSettings);
    // On true the engine has the core and the loop goes on. Without events the connection is
    // treated as refused.
    if (events && events->ConnectedUnidentified(core)) continue;
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Connector::Listen failed! pCommunicationEvents->ConnectedUnidentified %s\n",
                     SEUtilWideToUtf8(peerWide.c_str()).c_str());
    delete core;
    // The list now owns the transport and deletes it after the loop.
    orphaned.emplace_back(transport);
    if (events) events->ProtocolError();
  }
  // Each transport is detached before clear deletes it.
  for (auto& transport : orphaned) transport->Detach();
  orphaned.clear();
  L5UtilDebugTrace(L5_TRACE_OPERATION, L"<< L5Connector::Listen\n");
}
