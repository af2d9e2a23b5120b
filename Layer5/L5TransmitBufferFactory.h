#pragma once
// Builds the server's messages for one connection; holds only its client type.
#include "ItsviewCommSvcTransmitBuffer.h"

class L5TransmitBufferFactory : public ItsviewCommSvcTransmitBufferFactory {
 public:
  explicit L5TransmitBufferFactory(int32_t clientType);

  ItsviewCommSvcTransmitBuffer* CreateAudioUpdate(ItsviewCommSvcBuffer* payload, uint32_t channels,
                                                  uint32_t samplesPerSecond, uint32_t bitsPerSample) override;
  ItsviewCommSvcTransmitBuffer* CreateVisibility(uint8_t visible, uint32_t displayCount) override;
  ItsviewCommSvcTransmitBuffer* CreateSettings() override;
  ItsviewCommSvcTransmitBuffer* CreateFrameUpdate(ItsviewCommSvcBuffer* payload, uint32_t width, uint32_t height,
                                                  uint32_t pitch, const _RECT* rectangle, int32_t encodingType,
                                                  int32_t subsampling, int32_t quality, int32_t fragmentCount,
                                                  int32_t ignored) override;
  // Only the communication stack sends these.
  ItsviewCommSvcTransmitBuffer* CreateError(int32_t code);
  ItsviewCommSvcTransmitBuffer* CreatePing(uint32_t value, uint32_t option);

 private:
  // Display messages exist only for client types 0 to 2; logs the refusal.
  bool IsDisplayClient_(const wchar_t* operation) const;

  int32_t m_ClientType;
};
