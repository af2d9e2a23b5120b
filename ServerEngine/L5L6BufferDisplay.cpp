/*
 * Forwards each reference taken or dropped to the encoded buffer, and reads data and size from it,
 * giving null and 0 when there is none.
 */
#include "L5L6BufferDisplay.h"

int32_t L5L6BufferDisplay::AddRef() {
  if (IsrvLibImgBufferEncoded* buffer = m_pBufferEncoded.load()) buffer->AddRef();
  return static_cast<int32_t>(++m_RefCount);
}

int32_t L5L6BufferDisplay::Release() {
  if (IsrvLibImgBufferEncoded* buffer = m_pBufferEncoded.load()) {
    // Clearing the pointer keeps later calls off a buffer whose last reference is gone.
    if (buffer->Release() <= 0) m_pBufferEncoded.store(nullptr);
  }
  const int64_t count = --m_RefCount;
  if (count <= 0) delete this;
  return static_cast<int32_t>(count);
}

const uint8_t* L5L6BufferDisplay::BufferGet() {
  IsrvLibImgBufferEncoded* buffer = m_pBufferEncoded.load();
  return buffer ? buffer->BufferGet() : nullptr;
}

uint32_t L5L6BufferDisplay::SizeGet() {
  IsrvLibImgBufferEncoded* buffer = m_pBufferEncoded.load();
  return buffer ? buffer->SizeGet() : 0;
}
