#pragma once
// The layer-5 connector over one layer-4 connector.
#include <atomic>
#include <cstdint>

#include "ItsviewCommConnectorL5.h"
#include "ItsviewCommL5NativeSettings.h"

class L5Connector : public ItsviewCommConnectorL5 {
 public:
  L5Connector(ItsviewCommL5NativeSettings* settings, ItsviewCommConnectorL4* connector, uint32_t address,
              uint16_t port);

  bool Subscribe(const uint8_t* discoveryReply, const char* request, uint32_t requestLength) override;
  void Unsubscribe() override;
  void Listen(ItsviewServerCommunicationEvents* events) override;
  void Exit() override;

 private:
  // Exit clears it from another thread while Listen reads it.
  std::atomic<ItsviewCommConnectorL4*> m_pL4Connector;
  uint32_t m_Address;
  uint16_t m_Port;
  ItsviewCommL5NativeSettings* m_pSettings;
};
