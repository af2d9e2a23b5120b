/*
 * Fixes the memory layout of a monitor's mode list and declares the pure virtual callbacks around
 * it. One mode record travels by value with each frame update and also forms the tail of a
 * variable-length block. GetMonitorDescription passes its results out as untyped pointers with
 * sizes, so the compiler cannot check their layout.
 */
#pragma once
// The callback interface through which the virtual display layer reports a
// monitor's life and hands over its captured frames; the engine implements it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PLTypes.h"
#include "PlatformMediaBuffers.h"
#include "UpdateRegion.h"

struct MonitorDescriptionMode {
  uint32_t CountPixelsWidth = 0;
  uint32_t CountPixelsHeight = 0;
  uint32_t Reserved = 0;
  uint32_t CountFramesPerSec = 0;
};
static_assert(sizeof(MonitorDescriptionMode) == 16);

// 40 + 16 x count bytes, zero-filled before use.
struct MonitorDescriptionInfo {
  uint8_t Zero[32];
  uint32_t Reserved;
  uint32_t CountModes;
  // Declared with one element, so sizeof the struct is 56 and already includes one mode.
  MonitorDescriptionMode Modes[1];  // CountModes entries
};
// Counts from the 40 bytes before Modes, not from sizeof, which would add one mode too many: 3
// modes give 40 + 48 = 88.
constexpr uint32_t MonitorDescriptionInfoSize(uint32_t countModes) { return 40 + 16 * countModes; }
static_assert(offsetof(MonitorDescriptionInfo, Modes) == 40);


// Separate bits, so one flags word can carry both (0x22).
constexpr uint32_t FRAME_BUFFER_UPDATE_FLAG_LEGACY = 0x02;
constexpr uint32_t FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY = 0x20;

class IkorvidApiDisplayMonitorInstance {
 public:
  virtual ~IkorvidApiDisplayMonitorInstance() = default;
  virtual void OnInitialized() = 0;
  virtual void OnDisconnected() = 0;
  virtual void VisibilitySet(bool visible, void** renderAdapter) = 0;
  virtual void FrameBufferUpdate(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer, uint32_t bytesPerRow,
                                 const UpdateRegion* regions, uint32_t count, uint64_t reserved,
                                 uint32_t updateFlags) = 0;
  virtual void Ping() = 0;
  virtual void CursorPositionSet(int32_t x, int32_t y, bool visible) = 0;
  virtual void CursorShapeSet(void* shape, int32_t width, int32_t height, int32_t pitch) = 0;
  virtual std::wstring MonitorNameGet() = 0;
  virtual bool GetMonitorDescription(void** info, uint32_t* infoSize, void** descriptor, uint32_t* descriptorSize) = 0;
  virtual bool ReservedQuery() = 0;
};
