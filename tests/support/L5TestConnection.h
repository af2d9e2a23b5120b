#pragma once
// One layer-5 connection under test: a service core over a socket-pair
// transport, started as the engine starts it, with the engine's clean-up.
#include <cstdint>

#include "L5CommunicationServiceCore.h"
#include "L5RecordingEvents.h"
#include "SocketPairTransport.h"

class L5TestConnection {
 public:
  // Without settings, the system's own.
  explicit L5TestConnection(uint32_t connectionKind = 1, bool encrypted = false,
                            ItsviewCommL5NativeSettings* settings = nullptr);
  ~L5TestConnection();

  int ViewerGet() const { return m_Viewer; }
  SocketPairTransport* TransportGet() const { return m_pTransport; }
  L5CommunicationServiceCore* CoreGet() const { return m_pCore; }
  L5RecordingEvents& EventsGet() { return m_Events; }
  // The viewer closes its end of the connection.
  void ViewerClose();
  // What the engine does once the end was reported: stop the connection, then
  // delete the identified service (or the core of one never identified).
  void EngineRemove(ItsviewServerCommServiceIdentifiedBase* service);
  void EngineRemoveUnidentified();

 private:
  L5RecordingEvents m_Events;
  SocketPairTransport* m_pTransport;
  int m_Viewer;
  L5CommunicationServiceCore* m_pCore;
};
