#pragma once
// The identification a viewer sends first: header fields and device texts,
// built into the 128-byte header and the 334-byte payload.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SmplHeader.h"

struct ViewerIdentification {
  uint32_t versionMajor = 4;
  uint32_t versionMinor = 8;
  int32_t clientType = 0;
  int32_t osType = 1;
  uint32_t compressionTypeLegacy = 0;
  uint32_t subsamplingLegacy = 1;
  uint32_t compressionQuality = 80;
  int16_t compressionType = 4;
  uint16_t clientFlags = 1;
  int16_t framesPerSecondCode = 0;
  uint16_t featureFlags = 0;
  std::vector<std::pair<uint32_t, uint32_t>> resolutions{{1920, 1080}};
  int16_t identificationWord1 = 0;
  uint16_t identificationWord2 = 0;
  uint32_t payloadCount = 334;
  std::u16string deviceIdentification = u"VIEWER-0001";
  std::u16string deviceName = u"Tablet";

  SmplHeader HeaderBuild() const;
  // 334 bytes; texts are cut to their fields (no terminator when full).
  std::vector<uint8_t> PayloadBuild() const;
  std::vector<uint8_t> BytesBuild() const;
};
