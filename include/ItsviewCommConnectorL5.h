#pragma once
// Layer-5 connector: listens through a layer-4 connector and hands every
// accepted connection to the engine as an unidentified service.
#include <cstdint>

#include "ItsviewCommConnectorL4.h"
#include "ItsviewServerCommunicationEvents.h"

// Size of the discovery reply given to Subscribe.
constexpr uint32_t L5_DISCOVERY_REPLY_SIZE = 308;

class ItsviewCommConnectorL5 {
 public:
  virtual ~ItsviewCommConnectorL5() = default;
  // A null reply subscribes without discovery; reply and request must stay
  // alive until Unsubscribe.
  virtual bool Subscribe(const uint8_t* discoveryReply, const char* request, uint32_t requestLength) = 0;
  virtual void Unsubscribe() = 0;
  // Returns only after Exit.
  virtual void Listen(ItsviewServerCommunicationEvents* events) = 0;
  virtual void Exit() = 0;
};

// Bound to the process-wide layer-5 settings; address and port in host byte order.
ItsviewCommConnectorL5* tsviewCommL5ConnectorCreate(ItsviewCommConnectorL4* connector, uint32_t address, uint16_t port);
// Null does nothing.
void tsviewCommL5ConnectorDelete(ItsviewCommConnectorL5* connector);
