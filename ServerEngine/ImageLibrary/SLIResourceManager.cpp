/*
 * Allocates 32-bit BGRA pixel buffers, gives the CPU access to their rows and copies rectangles
 * from one to another. A resource goes through Create, then pairs of Map and Unmap, then Destroy;
 * its mapped pointer records whether it is locked at the moment. The two public copy functions
 * only work out coordinates, in 64 bits, and leave the mapping and the row loop to CopyRows_.
 */
#include "SLIResourceManager.h"

#include <algorithm>
#include <cstring>

#include "PLTrace.h"

// The size is stored before anything can fail, so after a false result the resource may carry a
// width and height without a new buffer.
bool SLIResourceManager::Create(SLIPixelResource& resource, uint32_t width, uint32_t height) {
  resource.width = width;
  resource.height = height;
  if (resource.width == 0 || resource.height == 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Create failed! Invalid width/height\n");
    return false;
  }
  resource.pixelBuffer = platform::PixelBuffer::Create(resource.width, resource.height, platform::kPixelFormat32BGRA);
  if (!resource.pixelBuffer) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Create failed! CVPixelBufferCreate %d\n",
                      platform::kMediaErrorAllocation);
    return false;
  }
  // The platform chooses the row length and may pad it beyond width * 4, so row addresses have to
  // be computed from pitch.
  resource.pitch = resource.pixelBuffer->BytesPerRow();
  ++m_CountBuffers;
  return true;
}

void SLIResourceManager::Destroy(SLIPixelResource& resource) {
  // Without a buffer nothing happens, so a second Destroy neither releases twice nor lowers the
  // count again.
  if (!resource.pixelBuffer) return;
  resource.pixelBuffer->Release();
  resource.pixelBuffer = nullptr;
  --m_CountBuffers;
}

uint8_t* SLIResourceManager::Map(SLIPixelResource& resource) {
  if (!resource.pixelBuffer) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Map failed! NULL pixel buffer\n");
    return nullptr;
  }
  // Mappings do not nest. This also makes a copy within a single resource fail, because CopyRows_
  // maps the destination first and then finds the source mapped already.
  if (resource.mapped) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Map failed! Buffer is already mapped\n");
    return nullptr;
  }
  const int status = resource.pixelBuffer->LockBaseAddress(platform::kPixelBufferLockReadOnly);
  if (status != platform::kMediaOk) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Map failed! CVPixelBufferLockBaseAddress %d\n", status);
    return nullptr;
  }
  uint8_t* base = resource.pixelBuffer->BaseAddress();
  if (!base) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Map failed! CVPixelBufferGetBaseAddress\n");
    // The lock has succeeded by now, so it is given back; otherwise the buffer would stay locked
    // with mapped still null, and Unmap would refuse to unlock it.
    resource.pixelBuffer->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
    return nullptr;
  }
  resource.mapped = base;
  return base;
}

void SLIResourceManager::Unmap(SLIPixelResource& resource) {
  if (!resource.mapped) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Unmap failed! NULL mapped buffer\n");
    return;
  }
  const int status = resource.pixelBuffer->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);
  if (status != platform::kMediaOk) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::Unmap failed! CVPixelBufferUnlockBaseAddress %d\n",
                      status);
    // The pointer stays set when unlocking fails, so the resource still counts as mapped and Unmap
    // can be tried again.
    return;
  }
  resource.mapped = nullptr;
}

bool SLIResourceManager::CopyByCpu(SLIPixelResource& destination, SLIPixelResource& source, const _RECT* rectangle) {
  // The source area ends at the rectangle's right and bottom edges (or the
  // source's own); the destination limits how much of it is copied.
  int64_t x = 0;
  int64_t y = 0;
  int64_t right = source.width;
  int64_t bottom = source.height;
  if (rectangle) {
    x = rectangle->left;
    y = rectangle->top;
    right = std::min<int64_t>(right, rectangle->right);
    bottom = std::min<int64_t>(bottom, rectangle->bottom);
  }
  // For a source 100 wide and a rectangle from 80 to 120, right is cut to 100 and 20 columns
  // remain; a destination 16 wide reduces them to 16.
  const int64_t columns = std::min<int64_t>(right - x, destination.width);
  const int64_t rows = std::min<int64_t>(bottom - y, destination.height);
  // A negative origin would read in front of the source.
  if (columns <= 0 || rows <= 0 || x < 0 || y < 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::CopyByCpu failed! Invalid width/height\n");
    return false;
  }
  return CopyRows_(destination, source, x, y, 0, 0, columns, rows);
}

bool SLIResourceManager::CopyRegionByCpu(SLIPixelResource& destination, SLIPixelResource& source, _RECT region) {
  // Both buffers use the same coordinates here, so both sizes limit the region. Columns -10 to 50
  // with a source 100 wide and a destination 30 wide become 0 to 30.
  const int64_t left = std::max(region.left, 0);
  const int64_t top = std::max(region.top, 0);
  const int64_t right = std::min<int64_t>(region.right, std::min(source.width, destination.width));
  const int64_t bottom = std::min<int64_t>(region.bottom, std::min(source.height, destination.height));
  if (right <= left || bottom <= top) return true;  // nothing of it lies in both buffers
  return CopyRows_(destination, source, left, top, left, top, right - left, bottom - top);
}

bool SLIResourceManager::CopyRows_(SLIPixelResource& destination, SLIPixelResource& source, int64_t sourceX,
                                   int64_t sourceY, int64_t destinationX, int64_t destinationY, int64_t columns,
                                   int64_t rows) {
  uint8_t* target = Map(destination);
  if (!target) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::CopyByCpu failed! Map(1)\n");
    return false;
  }
  const uint8_t* from = Map(source);
  if (!from) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIResourceManager::CopyByCpu failed! Map(2)\n");
    // Without this the destination would stay mapped and later calls to Map for it would fail.
    Unmap(destination);
    return false;
  }
  // Rows are copied one at a time because the two pitches may differ. Column 2 of row 3 at a pitch
  // of 256 starts at byte 3 * 256 + 2 * 4 = 776.
  for (int64_t i = 0; i < rows; ++i)
    std::memcpy(target + (destinationY + i) * destination.pitch + destinationX * 4,
                from + (sourceY + i) * source.pitch + sourceX * 4, columns * 4);
  Unmap(source);
  Unmap(destination);
  return true;
}
