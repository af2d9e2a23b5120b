/*
 * Sets up a service core on a socket-pair transport and holds the viewer's socket, so a test can
 * play the viewer. The test ends the core's life through one of the two removal methods.
 */
#include "L5TestConnection.h"

#include <unistd.h>

#include "PLSSettingsCommL5.h"

L5TestConnection::L5TestConnection(uint32_t connectionKind, bool encrypted, ItsviewCommL5NativeSettings* settings)
    : m_pTransport(new SocketPairTransport(connectionKind, encrypted)),
      m_Viewer(m_pTransport->ViewerSocketGet()),
      m_pCore(new L5CommunicationServiceCore(m_pTransport, u"127.0.0.1:5000", &m_Events,
                                             settings ? settings : &PLSSettingsCommL5::Instance())) {}

L5TestConnection::~L5TestConnection() { ViewerClose(); }

void L5TestConnection::ViewerClose() {
  if (m_Viewer >= 0) close(m_Viewer);
  // The -1 makes a repeated call, including the destructor's, do nothing.
  m_Viewer = -1;
}

void L5TestConnection::EngineRemove(ItsviewServerCommServiceIdentifiedBase* service) {
  service->CommonGet()->Disconnect(false);
  delete service;
  m_pCore = nullptr;
}

// Needs m_pCore still set, so it must not follow either removal. The operation is stopped before
// the core is deleted.
void L5TestConnection::EngineRemoveUnidentified() {
  m_pCore->OperationStop(false);
  delete m_pCore;
  m_pCore = nullptr;
}
