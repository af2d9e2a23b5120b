#pragma once
// Reference-counted payload of a server-to-viewer message (an encoded frame
// with the capture times of its batch). The last Release deletes it.
#include <cstdint>

class ItsviewCommSvcBuffer {
 public:
  virtual ~ItsviewCommSvcBuffer() = default;

  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual const uint8_t* BufferGet() = 0;
  virtual uint32_t SizeGet() = 0;
  // Milliseconds since 1970 of the newest and the oldest capture in the batch.
  virtual int64_t CaptureTimeLastGet() = 0;
  virtual int64_t CaptureTimeFirstGet() = 0;
  // Captures in the batch minus 1.
  virtual uint32_t CaptureCountGet() = 0;
};
