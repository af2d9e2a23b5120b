/*
 * Keeps a message header as raw bytes and reads or writes its fields at byte offsets. The type
 * sits at 0x00 and the payload size at 0x04; callers choose the other offsets. The accessors do
 * not check an offset, so the whole field must lie within the 128 bytes.
 */
#pragma once
// The fixed 128-byte header that starts every message of the viewer protocol.
// All multi-byte fields are little-endian; the accessors encode them so on any
// host.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t SMPL_HEADER_SIZE = 128;

// These numbers are the values stored in the header, so renumbering one changes the protocol.
enum SmplHeaderType : uint32_t {
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION = 0,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING = 1,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER = 2,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_VISIBILITY = 3,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_SETTINGS = 4,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_UNUSED_01 = 5,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_DISPLAY_SETTINGS = 6,
  PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK = 7,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR = 8,
  PROTOCOL_TESSAVIEW_ROTATION = 9,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_MOUSE = 10,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_KEYBOARD = 11,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH = 12,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN = 13,
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER = 14,
  // Nothing received or built yet; never valid on the wire.
  PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_NONE = 15,
};

struct SmplHeader {
  uint8_t Bytes[SMPL_HEADER_SIZE];

  // A header not filled yet: type 15, no payload, every other byte 0.
  SmplHeader() { Clear(); U32Set(0x00, PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_NONE); }

  // Leaves type 0, which is IDENTIFICATION and not NONE, so set the type afterwards.
  void Clear() { std::memset(Bytes, 0, sizeof(Bytes)); }

  uint32_t HeaderTypeGet() const { return U32Get(0x00); }
  uint32_t CountbyteDataFollowingHeaderGet() const { return U32Get(0x04); }

  uint32_t U32Get(size_t offset) const {
    // Each byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24 would
    // overflow int. Bytes 80 02 00 00 give 0x280, or 640.
    return static_cast<uint32_t>(Bytes[offset]) | static_cast<uint32_t>(Bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(Bytes[offset + 2]) << 16 | static_cast<uint32_t>(Bytes[offset + 3]) << 24;
  }
  void U32Set(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) Bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  uint16_t U16Get(size_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | Bytes[offset + 1] << 8);
  }
  void U16Set(size_t offset, uint16_t value) {
    Bytes[offset] = static_cast<uint8_t>(value);
    Bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  float FloatGet(size_t offset) const {
    const uint32_t bits = U32Get(offset);
    float value;
    // Copies the bit pattern, because reading it through a cast pointer would break the aliasing
    // rules. 1.0f is 0x3F800000, stored as 00 00 80 3F.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  void FloatSet(size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    U32Set(offset, bits);
  }
};
// Guards against a member or padding that would make the struct differ from the 128 header bytes.
static_assert(sizeof(SmplHeader) == SMPL_HEADER_SIZE);
