#pragma once
// Media-buffer stand-ins: reference-counted pixel buffers, typed attachment
// dictionaries, and sample buffers carrying an image or an encoded data block.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace platform {

constexpr uint32_t kPixelFormat32BGRA = 0x42475241;  // 'BGRA'
constexpr uint32_t kPixelFormat24RGB = 0x00000018;
constexpr uint32_t kPixelFormat16Gray = 0x62313667;  // 'b16g'
constexpr uint32_t kPixelBufferLockReadOnly = 1;
constexpr int kMediaOk = 0;
constexpr int kMediaErrorInvalidArgument = -6661;
constexpr int kMediaErrorNotLocked = -6662;
constexpr int kMediaErrorAllocation = -6663;

// A pixel buffer; created with one reference held by the creator.
class PixelBuffer {
 public:
  // Width and height of at least 1; 32-bit BGRA rows aligned to 64 bytes.
  static PixelBuffer* Create(uint32_t width, uint32_t height, uint32_t pixelFormat = kPixelFormat32BGRA);
  // Called when the last reference goes (buffer pools): true when the hook
  // took the buffer back, false to free it.
  void SetReturnHook(std::function<bool(PixelBuffer*)> hook);

  PixelBuffer* Retain();
  void Release();
  uint32_t RetainCount() const { return m_Refs.load(); }

  int LockBaseAddress(uint32_t flags);
  int UnlockBaseAddress(uint32_t flags);
  // Valid while locked (and, for the owner filling it, at any time).
  uint8_t* BaseAddress() const { return m_Data.get(); }
  uint32_t Width() const { return m_Width; }
  uint32_t Height() const { return m_Height; }
  size_t BytesPerRow() const { return m_BytesPerRow; }
  uint32_t PixelFormat() const { return m_PixelFormat; }

  // Revives a pooled buffer whose count went to zero.
  void ResetForReuse() { m_Refs.store(1); }

 private:
  PixelBuffer(uint32_t width, uint32_t height, uint32_t pixelFormat, size_t bytesPerRow);
  ~PixelBuffer() = default;

  std::atomic<uint32_t> m_Refs{1};
  std::atomic<int32_t> m_Locks{0};
  uint32_t m_Width, m_Height, m_PixelFormat;
  size_t m_BytesPerRow;
  std::unique_ptr<uint8_t[]> m_Data;
  std::function<bool(PixelBuffer*)> m_ReturnHook;
};

using PixelBufferRef = PixelBuffer*;

// Typed values of attachment dictionaries.
struct DictValue;
using Dictionary = std::map<std::string, DictValue>;
using DictArray = std::vector<DictValue>;
struct DictValue {
  std::variant<std::monostate, bool, int64_t, double, std::string, DictArray, Dictionary> value;
  DictValue() = default;
  template <typename T>
  DictValue(T v) : value(std::move(v)) {}
  const Dictionary* AsDictionary() const { return std::get_if<Dictionary>(&value); }
  const DictArray* AsArray() const { return std::get_if<DictArray>(&value); }
  // Numbers of either kind; false for anything else.
  bool AsNumber(double& out) const;
  // Short type name for diagnostics ("dictionary", "array", "number", ...).
  const char* TypeName() const;
};

// H.264 parameter sets (SPS, PPS), each one NAL unit without start code.
class FormatDescription {
 public:
  explicit FormatDescription(std::vector<std::vector<uint8_t>> parameterSets, uint32_t width = 0,
                             uint32_t height = 0);
  size_t ParameterSetCount() const { return m_Sets.size(); }
  // False when the index is out of range.
  bool ParameterSetAt(size_t index, const uint8_t*& data, size_t& size) const;
  uint32_t Width() const { return m_Width; }
  uint32_t Height() const { return m_Height; }

 private:
  std::vector<std::vector<uint8_t>> m_Sets;
  uint32_t m_Width, m_Height;
};

// A sample: an image buffer (captured frames) or a data block (encoded
// output), with an optional attachments array and format description.
class SampleBuffer {
 public:
  static SampleBuffer* CreateWithImage(PixelBuffer* image);  // retains image
  static SampleBuffer* CreateWithData(std::vector<uint8_t> data);

  SampleBuffer* Retain();
  void Release();

  PixelBuffer* ImageBuffer() const { return m_Image; }
  // Null without a data block.
  const std::vector<uint8_t>* DataBlock() const { return m_HasData ? &m_Data : nullptr; }
  // The data block's bytes as one writable run; kMediaErrorInvalidArgument
  // without a data block.
  int DataPointerGet(uint8_t*& data, size_t& length);
  // Null when the sample has no attachments array.
  const DictArray* Attachments() const { return m_HasAttachments ? &m_Attachments : nullptr; }
  void SetAttachments(DictArray attachments);
  const std::shared_ptr<const FormatDescription>& Format() const { return m_Format; }
  void SetFormat(std::shared_ptr<const FormatDescription> format) { m_Format = std::move(format); }
  int64_t PresentationTimeUs() const { return m_PtsUs; }
  void SetPresentationTimeUs(int64_t pts) { m_PtsUs = pts; }

 private:
  SampleBuffer() = default;
  ~SampleBuffer();

  std::atomic<uint32_t> m_Refs{1};
  PixelBuffer* m_Image = nullptr;
  bool m_HasData = false;
  std::vector<uint8_t> m_Data;
  bool m_HasAttachments = false;
  DictArray m_Attachments;
  std::shared_ptr<const FormatDescription> m_Format;
  int64_t m_PtsUs = 0;
};

// Attachment keys.
inline constexpr const char* kSampleAttachmentNotSync = "NotSync";
inline constexpr const char* kStreamFrameInfoDirtyRects = "SCStreamFrameInfoDirtyRects";

}  // namespace platform
