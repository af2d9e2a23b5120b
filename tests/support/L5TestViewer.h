#pragma once
// The viewer's side of layer-5 tests: identification bytes, messages, and
// bounded reads and writes on the viewer's socket.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "SmplHeader.h"

struct L5TestIdentification {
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

// A header of the type with the given (offset, 32-bit value) fields.
SmplHeader L5TestMessageBuild(uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words = {});

bool L5TestWrite(int socket, const void* data, size_t size);
bool L5TestWriteHeader(int socket, const SmplHeader& header);
// Reads exactly size bytes within the limit; false on time-out or end of stream.
bool L5TestRead(int socket, void* data, size_t size, int timeoutMs = 10000);
// True when the peer closed (or shut down) its side within the limit.
bool L5TestWaitClosed(int socket, int timeoutMs = 20000);
