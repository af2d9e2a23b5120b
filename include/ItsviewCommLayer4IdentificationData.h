#pragma once
// The identification a viewer sends first: a 128-byte header of type 0 and a
// 334-byte payload with its device identification and name (UTF-16LE).
#include <cstdint>

constexpr uint32_t IDENTIFICATION_PAYLOAD_SIZE = 334;

// Offsets of the identification header's fields.
constexpr uint32_t IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MAJOR = 0x08;
constexpr uint32_t IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MINOR = 0x0C;
constexpr uint32_t IDENTIFICATION_OFFSET_CLIENT_TYPE = 0x10;
constexpr uint32_t IDENTIFICATION_OFFSET_OS_TYPE = 0x14;
constexpr uint32_t IDENTIFICATION_OFFSET_COMPRESSION_TYPE_LEGACY = 0x18;
constexpr uint32_t IDENTIFICATION_OFFSET_SUBSAMPLING_LEGACY = 0x1C;
constexpr uint32_t IDENTIFICATION_OFFSET_COMPRESSION_QUALITY = 0x20;
constexpr uint32_t IDENTIFICATION_OFFSET_COMPRESSION_TYPE = 0x24;
constexpr uint32_t IDENTIFICATION_OFFSET_CLIENT_FLAGS = 0x26;
constexpr uint32_t IDENTIFICATION_OFFSET_FRAMES_PER_SECOND_CODE = 0x2C;
constexpr uint32_t IDENTIFICATION_OFFSET_FEATURE_FLAGS = 0x2E;
constexpr uint32_t IDENTIFICATION_OFFSET_COUNT_RESOLUTIONS = 0x30;
constexpr uint32_t IDENTIFICATION_OFFSET_RESOLUTION_WIDTH = 0x34;
constexpr uint32_t IDENTIFICATION_OFFSET_RESOLUTION_HEIGHT = 0x58;
constexpr uint32_t IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_1 = 0x7C;
constexpr uint32_t IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_2 = 0x7E;
constexpr uint32_t IDENTIFICATION_COUNT_RESOLUTIONS_MAX = 9;

// Bits of ClientFlags and FeatureFlags.
constexpr uint16_t IDENTIFICATION_CLIENT_FLAG_NEW_STYLE = 0x1;
constexpr uint16_t IDENTIFICATION_FEATURE_FLAG_SPEAKER = 0x2;
constexpr uint16_t IDENTIFICATION_FEATURE_FLAG_INACTIVITY_DISCONNECT = 0x4;

// Payload fields, in UTF-16 units.
constexpr uint32_t IDENTIFICATION_DEVICE_IDENTIFICATION_UNITS = 39;
constexpr uint32_t IDENTIFICATION_DEVICE_NAME_OFFSET = 78;
constexpr uint32_t IDENTIFICATION_DEVICE_NAME_UNITS = 128;

class ItsviewCommLayer4IdentificationData {
 public:
  virtual ~ItsviewCommLayer4IdentificationData() = default;

  virtual uint32_t HeaderSizeGet() = 0;
  virtual uint8_t* HeaderGet() = 0;
  virtual uint32_t PayloadSizeGet() = 0;
  virtual uint8_t* PayloadGet() = 0;
  // The transports' check of the header before they read the payload.
  virtual bool IsHeaderValid() = 0;
  virtual bool IsSpeakerClient() = 0;
  virtual void SpeakerClientTypeApply() = 0;
  // A new record with the same contents, owned by the caller.
  virtual ItsviewCommLayer4IdentificationData* Clone() = 0;
  virtual void CloneRelease(ItsviewCommLayer4IdentificationData* record) = 0;
};
