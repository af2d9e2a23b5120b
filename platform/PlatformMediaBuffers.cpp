/*
 * Implements reference-counted pixel and sample buffers, with the typed attachment values and
 * parameter sets that go with samples. Both kinds of buffer start with one reference and delete
 * themselves when the last one is released, except that a pixel buffer first offers itself to its
 * return hook. A sample holds its own reference to its image, so creator and sample can let go of
 * it in either order. Locking a pixel buffer only counts; it does not make other threads wait.
 */
#include "PlatformMediaBuffers.h"

#include <new>

namespace platform {

PixelBuffer::PixelBuffer(uint32_t width, uint32_t height, uint32_t pixelFormat, size_t bytesPerRow)
    : m_Width(width), m_Height(height), m_PixelFormat(pixelFormat), m_BytesPerRow(bytesPerRow) {}

PixelBuffer* PixelBuffer::Create(uint32_t width, uint32_t height, uint32_t pixelFormat) {
  if (width == 0 || height == 0 || width > 32768 || height > 32768) return nullptr;
  // Four bytes per pixel whatever the format, rounded up to a multiple of 64: width 100 gives 400
  // + 63 = 463, masked down to 448.
  const size_t bytesPerRow = (static_cast<size_t>(width) * 4 + 63) & ~size_t{63};
  auto* buffer = new (std::nothrow) PixelBuffer(width, height, pixelFormat, bytesPerRow);
  if (!buffer) return nullptr;
  buffer->m_Data.reset(new (std::nothrow) uint8_t[bytesPerRow * height]());
  if (!buffer->m_Data) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

void PixelBuffer::SetReturnHook(std::function<bool(PixelBuffer*)> hook) { m_ReturnHook = std::move(hook); }

PixelBuffer* PixelBuffer::Retain() {
  m_Refs.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void PixelBuffer::Release() {
  if (m_Refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The count is already 0 here. A hook that keeps the buffer has to call ResetForReuse before
  // handing it out again, since a Release from 0 would wrap the count.
  if (m_ReturnHook && m_ReturnHook(this)) return;
  delete this;
}

int PixelBuffer::LockBaseAddress(uint32_t) {
  m_Locks.fetch_add(1, std::memory_order_acquire);
  return kMediaOk;
}

int PixelBuffer::UnlockBaseAddress(uint32_t) {
  int32_t current = m_Locks.load();
  do {
    // Tested again after each failed exchange, which reloads current, so racing unlocks cannot
    // push the count below zero.
    if (current <= 0) return kMediaErrorNotLocked;
  } while (!m_Locks.compare_exchange_weak(current, current - 1, std::memory_order_release));
  return kMediaOk;
}

bool DictValue::AsNumber(double& out) const {
  // Only the two numeric alternatives match; a boolean is refused, and out is then left untouched.
  if (const auto* i = std::get_if<int64_t>(&value)) {
    out = static_cast<double>(*i);
    return true;
  }
  if (const auto* d = std::get_if<double>(&value)) {
    out = *d;
    return true;
  }
  return false;
}

const char* DictValue::TypeName() const {
  // The cases follow the order of the alternatives in DictValue::value, so reordering that variant
  // means renumbering them.
  switch (value.index()) {
    case 0: return "null";
    case 1: return "boolean";
    case 2:
    case 3: return "number";
    case 4: return "string";
    case 5: return "array";
    default: return "dictionary";
  }
}

FormatDescription::FormatDescription(std::vector<std::vector<uint8_t>> parameterSets, uint32_t width,
                                     uint32_t height)
    : m_Sets(std::move(parameterSets)), m_Width(width), m_Height(height) {}

bool FormatDescription::ParameterSetAt(size_t index, const uint8_t*& data, size_t& size) const {
  if (index >= m_Sets.size()) return false;
  // Lends a pointer into m_Sets, valid only as long as this description lives.
  data = m_Sets[index].data();
  size = m_Sets[index].size();
  return true;
}

SampleBuffer* SampleBuffer::CreateWithImage(PixelBuffer* image) {
  auto* sample = new SampleBuffer();
  sample->m_Image = image ? image->Retain() : nullptr;
  return sample;
}

SampleBuffer* SampleBuffer::CreateWithData(std::vector<uint8_t> data) {
  auto* sample = new SampleBuffer();
  sample->m_HasData = true;
  sample->m_Data = std::move(data);
  return sample;
}

SampleBuffer::~SampleBuffer() {
  if (m_Image) m_Image->Release();
}

SampleBuffer* SampleBuffer::Retain() {
  m_Refs.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void SampleBuffer::Release() {
  if (m_Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int SampleBuffer::DataPointerGet(uint8_t*& data, size_t& length) {
  // An empty data block still succeeds, with length 0; only a sample made without one is refused.
  if (!m_HasData) return kMediaErrorInvalidArgument;
  data = m_Data.data();
  length = m_Data.size();
  return kMediaOk;
}

void SampleBuffer::SetAttachments(DictArray attachments) {
  m_HasAttachments = true;
  m_Attachments = std::move(attachments);
}

}  // namespace platform
