/*
 * Compresses whole BGRA pixel buffers to JPEG with TurboJPEG, and cuts rectangles out of pixel
 * buffers, either as a new buffer or as an address inside the existing one. The compressor handle
 * is made once in Create and reused by every compression, so compressions on one encoder must not
 * overlap. The two rectangle methods do not use the handle: the copy clips its rectangle to the
 * source, while the address lookup refuses one that does not fit. Each method holds the base
 * address lock while it works on the pixels, and the flat functions at the end add a null check on
 * the encoder.
 */
#include "EncoderJpegGpu.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PLTrace.h"
#include "PlatformMediaBuffers.h"

namespace {

uint32_t BytesPerPixel(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case platform::kPixelFormat24RGB: return 3;
    case platform::kPixelFormat16Gray: return 2;
    default: return 4;
  }
}

// A rectangle with non-negative width and height.
EncoderJpegGpuRect Standardized(EncoderJpegGpuRect r) {
  // A negative extent means the rectangle reaches left of x: x 100 with width -40 becomes x 60
  // with width 40. The height is treated alike.
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

// False when the intersection is empty (NaN included).
bool Intersect(EncoderJpegGpuRect r, double width, double height, EncoderJpegGpuRect& out) {
  r = Standardized(r);
  // The rectangle's value must stay the first argument: std::max and std::min return the first one
  // when a comparison with NaN fails, so NaN survives to the test below. For x -10 and width 50 in
  // a 1920 wide buffer, x0 is 0 and x1 is 40, giving a width of 40.
  const double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
  const double x1 = std::min(r.x + r.width, width), y1 = std::min(r.y + r.height, height);
  // Written as negated comparisons because NaN compares false and must count as empty. Rectangles
  // that only touch an edge have x1 equal to x0 and are empty too.
  if (!(x1 > x0) || !(y1 > y0)) return false;
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

// Truncates to an unsigned 32-bit value; false for negative, NaN or too large.
bool Truncated(double value, uint64_t& out) {
  // The range check comes before the cast, since converting a double that does not fit the target
  // type is undefined. A value such as -0.5 is refused, not cut to 0. The limit also keeps the sum
  // of two results far from overflowing 64 bits.
  if (!(value >= 0) || value > 4294967295.0) return false;
  out = static_cast<uint64_t>(value);
  return true;
}

}  // namespace

EncoderJpegGpu* EncoderJpegGpu::Create() {
  tjhandle context = tjInitCompress();
  if (!context) return nullptr;
  auto* encoder = new (std::nothrow) EncoderJpegGpu(context);
  // The encoder takes over the handle only once it exists, so a failed allocation has to destroy
  // it here.
  if (!encoder) tjDestroy(context);
  return encoder;
}

EncoderJpegGpu::~EncoderJpegGpu() {
  if (_cachedContext) tjDestroy(_cachedContext);
  _cachedContext = nullptr;
}

// The result is a malloc'ed block that the caller frees with free(). The size is zeroed before the
// other checks, so it reads 0 whenever null is returned for a non-null bufferSize.
uint8_t* EncoderJpegGpu::cgImageBGRAToJPEGVector(platform::PixelBuffer* pixelBuffer, float compressionQuality,
                                                 size_t* bufferSize) {
  if (!bufferSize) return nullptr;
  *bufferSize = 0;
  if (!_cachedContext) {
    UtilDebugTrace(LD_ERROR, "EncoderJpegGpu::cgImageBGRAToJPEGVector failed! _cachedContext=null");
    return nullptr;
  }
  if (!pixelBuffer || pixelBuffer->PixelFormat() != platform::kPixelFormat32BGRA) return nullptr;
  // TurboJPEG accepts qualities from 1 to 100. A quality of 0.85 becomes 85, 0 is raised to 1 and
  // 1.5 is lowered to 100.
  const int quality = std::clamp(static_cast<int>(std::lround(compressionQuality * 100.0f)), 1, 100);
  // A null pointer makes tjCompress2 allocate the output itself, in memory that must go back
  // through tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  pixelBuffer->LockBaseAddress(platform::kPixelBufferLockReadOnly);
  // Passing the bytes per row as the pitch lets rows carry padding. 4:2:0 sampling halves the
  // colour resolution in both directions.
  const int status = tjCompress2(_cachedContext, pixelBuffer->BaseAddress(), static_cast<int>(pixelBuffer->Width()),
                                 static_cast<int>(pixelBuffer->BytesPerRow()), static_cast<int>(pixelBuffer->Height()),
                                 TJPF_BGRA, &jpeg, &jpegSize, TJSAMP_420, quality, 0);
  pixelBuffer->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
  uint8_t* block = nullptr;
  if (status == 0 && jpegSize > 0) {
    // The copy moves the image out of TurboJPEG's memory, so the caller does not need tjFree. If
    // malloc fails, null and size 0 are returned, as for a failed compression.
    block = static_cast<uint8_t*>(malloc(jpegSize));
    if (block) {
      memcpy(block, jpeg, jpegSize);
      *bufferSize = jpegSize;
    }
  }
  tjFree(jpeg);
  return block;
}

// The caller owns the returned buffer and must release it. From the first lock on, each way out
// unlocks what was locked.
platform::PixelBuffer* EncoderJpegGpu::UtilPixelBufferCopy(platform::PixelBuffer* source,
                                                           EncoderJpegGpuRect rectangle) {
  if (!source) return nullptr;
  if (const int status = source->LockBaseAddress(platform::kPixelBufferLockReadOnly); status != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "EncoderJpegGpu::UtilPixelBufferCopy CVPixelBufferLockBaseAddress failed! %d", status);
    return nullptr;
  }
  const uint8_t* sourceBase = source->BaseAddress();
  if (!sourceBase) {
    UtilDebugTrace(LD_ERROR,
                   "EncoderJpegGpu::UtilPixelBufferCopy CVPixelBufferGetBaseAddress failed! sourceBaseAddress=null");
    source->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
    return nullptr;
  }
  EncoderJpegGpuRect crop;
  if (!Intersect(rectangle, source->Width(), source->Height(), crop)) {
    UtilDebugTrace(LD_ERROR,
                   "EncoderJpegGpu::UtilPixelBufferCopy failed! Crop rectangle is empty or outside source buffer "
                   "bounds");
    source->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
    return nullptr;
  }
  // Fractions are cut off the extents here and off the origin below, so the copy cannot pass the
  // source's edge: x 10.5 with width 20.7 becomes column 10 with width 20.
  const auto width = static_cast<uint32_t>(crop.width), height = static_cast<uint32_t>(crop.height);
  platform::PixelBuffer* cropped = platform::PixelBuffer::Create(width, height, source->PixelFormat());
  if (!cropped) {
    UtilDebugTrace(LD_ERROR, "EncoderJpegGpu::UtilPixelBufferCopy failed to create cropped buffer!");
    source->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
    return nullptr;
  }
  cropped->LockBaseAddress(0);
  uint8_t* target = cropped->BaseAddress();
  if (!target) {
    UtilDebugTrace(LD_ERROR, "EncoderJpegGpu::UtilPixelBufferCopy failed to get cropped buffer base address");
    cropped->UnlockBaseAddress(0);
    source->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
    cropped->Release();
    return nullptr;
  }
  // The intersection's origin, so a rectangle reaching left of or above the
  // source never reads outside it.
  const auto x = static_cast<size_t>(crop.x), y = static_cast<size_t>(crop.y);
  // Rows are copied one at a time because the two buffers may pad their rows differently.
  for (uint32_t i = 0; i < height; ++i)
    memcpy(target + i * cropped->BytesPerRow(), sourceBase + (y + i) * source->BytesPerRow() + x * 4,
           static_cast<size_t>(width) * 4);
  cropped->UnlockBaseAddress(0);
  source->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
  return cropped;
}

// Gives a pointer into the buffer's own memory, or null. It takes no reference, so the caller must
// keep the buffer alive while using the address.
uint8_t* EncoderJpegGpu::UtilPixelBufferAddressStartGet(platform::PixelBuffer* buffer, EncoderJpegGpuRect rectangle) {
  if (!buffer || buffer->LockBaseAddress(platform::kPixelBufferLockReadOnly) != platform::kMediaOk) return nullptr;
  uint8_t* base = buffer->BaseAddress();
  uint64_t x = 0, y = 0, width = 0, height = 0;
  uint8_t* address = nullptr;
  // A rectangle must lie wholly inside: x 1900 with width 30 in a 1920 wide buffer gives null. For
  // x 100 and y 10 in a BGRA buffer with 7680 bytes per row, the offset is 76800 + 400 = 77200.
  if (base && Truncated(rectangle.x, x) && Truncated(rectangle.y, y) && Truncated(rectangle.width, width) &&
      Truncated(rectangle.height, height) && x + width <= buffer->Width() && y + height <= buffer->Height())
    address = base + y * buffer->BytesPerRow() + x * BytesPerPixel(buffer->PixelFormat());
  buffer->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
  return address;
}

EncoderJpegGpu* EncoderJpegGpuManagerCreate() { return EncoderJpegGpu::Create(); }

void EncoderJpegGpuManagerRelease(EncoderJpegGpu* encoder) { delete encoder; }

uint8_t* cgImageBGRAToJPEGVector(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer, float quality,
                                 size_t* size) {
  // With a null encoder the size is left untouched, whereas the method itself sets it to 0 on
  // failure.
  return encoder ? encoder->cgImageBGRAToJPEGVector(pixelBuffer, quality, size) : nullptr;
}

platform::PixelBuffer* UtilPixelBufferCopy(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer,
                                           EncoderJpegGpuRect rectangle) {
  return encoder ? encoder->UtilPixelBufferCopy(pixelBuffer, rectangle) : nullptr;
}

uint8_t* UtilPixelBufferAddressStartGet(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer,
                                        EncoderJpegGpuRect rectangle) {
  return encoder ? encoder->UtilPixelBufferAddressStartGet(pixelBuffer, rectangle) : nullptr;
}
