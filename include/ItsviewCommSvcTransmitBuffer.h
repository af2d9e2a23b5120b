#pragma once
// One server-to-viewer message (header and optional payload) and the
// per-connection factory that builds them.
#include <cstdint>

#include "ItsviewCommSvcBuffer.h"

struct _RECT;

class ItsviewCommSvcTransmitBuffer {
 public:
  virtual ~ItsviewCommSvcTransmitBuffer() = default;

  // Index 0: the 128 header bytes; 1: the payload. Null (length untouched) at
  // or beyond FragmentCountGet.
  virtual const uint8_t* FragmentGet(int32_t index, uint32_t& length) = 0;
  // 1 for a header-only message, 2 with a payload.
  virtual int32_t FragmentCountGet() = 0;
};

// Every Create operation returns a new buffer owned by the caller, or null when
// the message does not fit the connection's client type. Handing the buffer to
// TransmitBufferSubmit passes ownership to the communication stack.
class ItsviewCommSvcTransmitBufferFactory {
 public:
  virtual ~ItsviewCommSvcTransmitBufferFactory() = default;

  virtual ItsviewCommSvcTransmitBuffer* CreateAudioUpdate(ItsviewCommSvcBuffer* payload, uint32_t channels,
                                                          uint32_t samplesPerSecond, uint32_t bitsPerSample) = 0;
  virtual ItsviewCommSvcTransmitBuffer* CreateVisibility(uint8_t visible, uint32_t displayCount) = 0;
  virtual ItsviewCommSvcTransmitBuffer* CreateSettings() = 0;
  // rectangle: the partial update, or null for the whole frame.
  virtual ItsviewCommSvcTransmitBuffer* CreateFrameUpdate(ItsviewCommSvcBuffer* payload, uint32_t width,
                                                          uint32_t height, uint32_t pitch, const _RECT* rectangle,
                                                          int32_t encodingType, int32_t subsampling, int32_t quality,
                                                          int32_t fragmentCount, int32_t ignored) = 0;
};
