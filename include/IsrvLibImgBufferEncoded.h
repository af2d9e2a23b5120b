#pragma once
// Reference-counted encoded image; the last Release deletes it, on whichever
// thread that happens.
#include <cstdint>

class IsrvLibImgBufferEncoded {
 public:
  virtual ~IsrvLibImgBufferEncoded() = default;
  // Both return the new count.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual uint8_t* BufferGet() = 0;
  virtual uint32_t SizeGet() = 0;
};
