/*
 * Fills the headers of outgoing messages, checks the identification a viewer sends and translates
 * code numbers between the two sides. A viewer's identification passes through its checks from the
 * header to the payload texts, and the first failure ends it with a trace. The translations give a
 * fallback value for numbers they do not know, so they cannot fail. Nothing here keeps state
 * between calls; the tables are constant.
 */
#include "L5Protocol.h"

#include "ItsviewCommLayer4IdentificationData.h"
#include "L5UtilDebugTrace.h"

namespace L5Protocol {

namespace {

// The major number must match exactly, while either minor number is accepted: 4.8 and 4.7 pass,
// 4.6 and 4.9 do not.
constexpr uint32_t kProtocolVersionMajor = 4;
constexpr uint32_t kProtocolVersionMinor = 8;
constexpr uint32_t kProtocolVersionMinorOlder = 7;

// PacketTrace uses the header type as the index, so the entries must stay in the order of the type
// numbers.
const wchar_t* const kTypeNames[] = {
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_VISIBILITY",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_SETTINGS",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_UNUSED_01",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_DISPLAY_SETTINGS",
    L"PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR",
    L"PROTOCOL_TESSAVIEW_ROTATION",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_MOUSE",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_KEYBOARD",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN",
    L"PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER",
};
// Catches a missing or extra name at compile time, but not two names in the wrong order.
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER + 1);

// Reads a little-endian unit byte by byte, so the field needs no alignment: the bytes 3D D8 give
// 0xD83D. The index counts units, not bytes, and the caller keeps it inside the field.
uint16_t UnitGet(const uint8_t* field, uint32_t index) {
  return static_cast<uint16_t>(field[2 * index] | field[2 * index + 1] << 8);
}

// A character above U+FFFF takes two units, a high one and then a low one, such as 0xD83D 0xDE00.
bool IsSurrogateHigh(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsSurrogateLow(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The first unit of a payload text (up to its first zero unit or the end of
// its field) that no text file can hold: a control character, U+FFFE, U+FFFF
// or an unpaired surrogate. -1 when there is none.
int32_t TextUnitInvalidFind(const uint8_t* field, uint32_t units) {
  for (uint32_t i = 0; i < units; ++i) {
    const uint16_t unit = UnitGet(field, i);
    // What follows the first zero unit is not examined. A text that fills its field needs no zero.
    if (unit == 0) break;
    // The bound is tested before looking ahead, so the last unit never causes a read past the
    // field. A high surrogate in that place has no partner and is rejected below.
    if (IsSurrogateHigh(unit) && i + 1 < units && IsSurrogateLow(UnitGet(field, i + 1))) {
      // Together with the step of the loop this passes over the whole pair: from i = 4 the next
      // unit is 6.
      ++i;
      continue;
    }
    // Complete pairs are gone by now, so a surrogate that arrives here stands alone. Tab and line
    // feed are below 0x20 and are rejected too.
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit >= 0xFFFE || IsSurrogateHigh(unit) ||
        IsSurrogateLow(unit))
      return unit;
  }
  // The result is wider than a unit, so -1 cannot be confused with 0xFFFF.
  return -1;
}

// The viewer's texts reach the preferences file, the console and the logs.
bool TextValidate(const uint8_t* field, uint32_t units, const char* name) {
  // The name is used only in the trace, to tell which of the texts failed.
  const int32_t unit = TextUnitInvalidFind(field, units);
  if (unit < 0) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE,
                   L"L5Protocol::PacketIdentificationValidate failed! Invalid character U+%04X in %s\n", unit, name);
  return false;
}

}  // namespace

bool krvSmplHeaderInitFrameBufferUpdate(uint32_t width, uint32_t height, uint32_t pitch, uint32_t format,
                                        int32_t left, int32_t top, int32_t right, int32_t bottom,
                                        uint32_t encodingCode, uint32_t subsampling, uint32_t quality,
                                        uint32_t fragmentCount, uint16_t value3E, uint32_t payloadSize,
                                        SmplHeader* header) {
  if (!header) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::krvSmplHeaderInitFrameBufferUpdate failed! Invalid parameter\n");
    return false;
  }
  // Clear must come before the field writes, or it would wipe them.
  header->Clear();
  header->U32Set(0x00, PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER);
  // The payload size is written twice, here in the general part and at the end in the frame's own
  // field; both must agree.
  header->U32Set(0x04, payloadSize);
  header->U32Set(SMPL_OFFSET_FRAME_WIDTH, width);
  header->U32Set(SMPL_OFFSET_FRAME_HEIGHT, height);
  header->U32Set(SMPL_OFFSET_FRAME_PITCH, pitch);
  header->U32Set(SMPL_OFFSET_FRAME_FORMAT, format);
  // The edges are signed and keep their bit pattern: -1 is stored as 0xFFFFFFFF.
  header->U32Set(SMPL_OFFSET_FRAME_RECT_LEFT, static_cast<uint32_t>(left));
  header->U32Set(SMPL_OFFSET_FRAME_RECT_TOP, static_cast<uint32_t>(top));
  header->U32Set(SMPL_OFFSET_FRAME_RECT_RIGHT, static_cast<uint32_t>(right));
  header->U32Set(SMPL_OFFSET_FRAME_RECT_BOTTOM, static_cast<uint32_t>(bottom));
  header->U32Set(SMPL_OFFSET_FRAME_ENCODING, encodingCode);
  header->U32Set(SMPL_OFFSET_FRAME_SUBSAMPLING, subsampling);
  header->U32Set(SMPL_OFFSET_FRAME_QUALITY, quality);
  // The encoding is stored a second time in 16 bits. The codes from EncodingCodeGet, 0 to 4, fit.
  header->U16Set(SMPL_OFFSET_FRAME_ENCODING_16, static_cast<uint16_t>(encodingCode));
  // Only 16 bits are kept, so the count must not exceed 65535.
  header->U16Set(SMPL_OFFSET_FRAME_FRAGMENT_COUNT_16, static_cast<uint16_t>(fragmentCount));
  header->U16Set(SMPL_OFFSET_FRAME_VALUE_16, value3E);
  // Exactly one fragment gives 0; a count of 4 gives 1, and so would a count of 0.
  header->U32Set(SMPL_OFFSET_FRAME_FRAGMENTED, fragmentCount != 1 ? 1 : 0);
  header->U32Set(SMPL_OFFSET_FRAME_PAYLOAD_SIZE, payloadSize);
  L5UtilDebugTrace(L5_TRACE_HEADER,
                   L"L5Protocol::krvSmplHeaderInitFrameBufferUpdate Framebuffer Info W/H/P/F = [%d/%d/%d/%d] "
                   L"PartialUpdateRect L/T/R/B = [%d/%d/%d/%d]\n",
                   width, height, pitch, format, left, top, right, bottom);
  return true;
}

bool krvSmplHeaderInitAudioUpdate(SmplHeader* header, uint32_t payloadSize, uint32_t channels,
                                  uint32_t samplesPerSecond, uint32_t bitsPerSample) {
  if (!header) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::krvSmplHeaderInitAudioUpdate failed! Invalid parameter\n");
    return false;
  }
  header->Clear();
  header->U32Set(0x00, PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER);
  header->U32Set(0x04, payloadSize);
  header->U32Set(SMPL_OFFSET_AUDIO_CHANNELS, channels);
  header->U32Set(SMPL_OFFSET_AUDIO_SAMPLES_PER_SEC, samplesPerSecond);
  header->U32Set(SMPL_OFFSET_AUDIO_BITS_PER_SAMPLE, bitsPerSample);
  // The same size as in the general part, since the whole payload is audio data.
  header->U32Set(SMPL_OFFSET_AUDIO_BYTES_BUFFER, payloadSize);
  L5UtilDebugTrace(L5_TRACE_HEADER,
                   L"L5Protocol::krvSmplHeaderInitAudioUpdate Info CountChannels:%d CountSamplesPerSec:%d "
                   L"CountBitsPerSample:%d CountBytesBuffer:%d\n",
                   channels, samplesPerSecond, bitsPerSample, payloadSize);
  return true;
}

// Types 2 and 3 share code 1, so the type cannot be recovered from the code. Type 4 and unknown
// types take the default, 3.
uint32_t EncodingCodeGet(int32_t encodingType) {
  switch (encodingType) {
    case 1:
      return 0;
    case 2:
    case 3:
      return 1;
    case 5:
      return 4;
    default:
      return 3;
  }
}

uint32_t ErrorReasonToViewerGet(int32_t code) {
  static const uint32_t kReasons[] = {1, 0, 0, 3, 4};
  // Tested before the table is read, as the index is code - 1. Code 4 reads entry 3 and gives 3;
  // codes 2 and 3 give 0, the same as a code outside the range.
  if (code < 1 || code > 5) return 0;
  return kReasons[code - 1];
}

// Only 1 and 2 are taken over from the viewer; any other number, such as 3, becomes 0.
int32_t CloseReasonFromViewerGet(uint32_t reason) { return reason == 1 || reason == 2 ? static_cast<int32_t>(reason) : 0; }

int32_t ConnectionTypeGet(uint32_t connectionKind) {
  // Kinds 2, 3 and 4 become 1, 2 and 3; everything else, including 0 and 1, becomes 0.
  return connectionKind >= 2 && connectionKind <= 4 ? static_cast<int32_t>(connectionKind) - 1 : 0;
}

// The payload must really hold as many bytes as the header announces, because only the announced
// size can be checked here.
bool PacketIdentificationValidate(const SmplHeader* header, const uint8_t* payload) {
  if (!header) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::PacketIdentificationValidate failed! nullptr == pProtocolHeader\n");
    return false;
  }
  const uint32_t type = header->HeaderTypeGet();
  if (type != PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::PacketIdentificationValidate failed! Invalid header type %d\n",
                     type);
    return false;
  }
  const uint32_t count = header->CountbyteDataFollowingHeaderGet();
  // The size must match exactly, since the text checks further down read at fixed offsets.
  if (count != IDENTIFICATION_PAYLOAD_SIZE) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5Protocol::PacketIdentificationValidate failed! Invalid size Expected:%d Received:%d\n",
                     IDENTIFICATION_PAYLOAD_SIZE, count);
    return false;
  }
  const uint32_t major = header->U32Get(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MAJOR);
  const uint32_t minor = header->U32Get(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MINOR);
  if (major != kProtocolVersionMajor || (minor != kProtocolVersionMinor && minor != kProtocolVersionMinorOlder)) {
    L5UtilDebugTrace(
        L5_TRACE_FAILURE,
        L"L5Protocol::PacketIdentificationValidate failed! Invalid protocol version:%d,%d expected:%d,%d\n", major,
        minor, kProtocolVersionMajor, kProtocolVersionMinor);
    return false;
  }
  // Both types are compared unsigned: a negative value is as invalid as a large one.
  const uint32_t clientType = header->U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE);
  // Types 0 to 3 pass; -1 reads as 4294967295 and fails.
  if (clientType >= 4) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::PacketIdentificationValidate failed! Invalid client type %d\n",
                     static_cast<int32_t>(clientType));
    return false;
  }
  const uint32_t osType = header->U32Get(IDENTIFICATION_OFFSET_OS_TYPE);
  // Types 0 to 4 pass.
  if (osType >= 5) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5Protocol::PacketIdentificationValidate failed! Invalid OS type %d\n",
                     static_cast<int32_t>(osType));
    return false;
  }
  // A zero first unit means an empty text. Both bytes are tested because one zero byte alone can
  // belong to a character: U+0100 is stored as 00 01.
  if (!payload || (payload[0] == 0 && payload[1] == 0)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5Protocol::PacketIdentificationValidate failed! Invalid device identification\n");
    return false;
  }
  // The offset counts bytes, the lengths count units. An empty device name passes, since the
  // search stops at its first zero unit.
  if (!TextValidate(payload, IDENTIFICATION_DEVICE_IDENTIFICATION_UNITS, "device identification") ||
      !TextValidate(payload + IDENTIFICATION_DEVICE_NAME_OFFSET, IDENTIFICATION_DEVICE_NAME_UNITS, "device name"))
    return false;
  // The old compression field counts only for a viewer without the new-style flag, and then must
  // be 0 or 3. With the flag set it is not read.
  if ((header->U16Get(IDENTIFICATION_OFFSET_CLIENT_FLAGS) & IDENTIFICATION_CLIENT_FLAG_NEW_STYLE) == 0) {
    const uint32_t compression = header->U32Get(IDENTIFICATION_OFFSET_COMPRESSION_TYPE_LEGACY);
    if (compression != 0 && compression != 3) {
      L5UtilDebugTrace(
          L5_TRACE_FAILURE,
          L"L5Protocol::PacketIdentificationValidate failed! Invalid compression type:%d for older clients\n",
          compression);
      return false;
    }
  }
  return true;
}

// The type is signed here, so a negative one falls through to the last text.
const char* ServiceKindTextGet(int32_t clientType) {
  if (clientType >= 0 && clientType <= 2) return "(Display)";
  if (clientType == L5_CLIENT_TYPE_SPEAKER) return "(Speaker)";
  return "(Unidentified)";
}

void PacketTrace(const SmplHeader& header, const std::string& connectionName, int32_t clientType,
                 int64_t packetNumber) {
  const uint32_t type = header.HeaderTypeGet();
  const char* kindText = ServiceKindTextGet(clientType);
  // Checked first, because the branches below use the type as an index into kTypeNames.
  if (type > PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"   Unknown header type:%d %s %s\n", type, connectionName.c_str(), kindText);
  } else if (type == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING) {
    // A ping also shows its option, which tells pings apart in the trace.
    L5UtilDebugTrace(L5_TRACE_MESSAGE, L"   %ls Option:%d %lld %s %s\n", kTypeNames[type],
                     header.U32Get(SMPL_OFFSET_PING_OPTION), static_cast<long long>(packetNumber),
                     connectionName.c_str(), kindText);
  } else {
    L5UtilDebugTrace(L5_TRACE_MESSAGE, L"   %ls %lld %s %s\n", kTypeNames[type], static_cast<long long>(packetNumber),
                     connectionName.c_str(), kindText);
  }
}

}  // namespace L5Protocol
