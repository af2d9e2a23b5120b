/*
 * Builds the message with which a viewer introduces itself. HeaderBuild and PayloadBuild each turn
 * the struct's current fields into bytes, and BytesBuild joins the two. The values are written as
 * given, without checks, so a caller can also compose unusual identifications.
 */
#include "ViewerIdentification.h"

#include "ItsviewCommLayer4IdentificationData.h"

namespace {

// Writes UTF-16 units low byte first: u"V" becomes 56 00. Units past the field are dropped, and
// unused ones keep the zeros that PayloadBuild filled in.
void TextPut(std::vector<uint8_t>& payload, size_t offset, size_t units, const std::u16string& text) {
  for (size_t i = 0; i < units && i < text.size(); ++i) {
    payload[offset + 2 * i] = static_cast<uint8_t>(text[i]);
    payload[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

}  // namespace

SmplHeader ViewerIdentification::HeaderBuild() const {
  SmplHeader header;
  // Clear comes before the setters so that it cannot wipe a field already written.
  header.Clear();
  header.U32Set(0x00, PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION);
  // The announced payload length is a field of its own, not the size of what PayloadBuild returns;
  // whoever changes one must look after the other.
  header.U32Set(0x04, payloadCount);
  header.U32Set(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MAJOR, versionMajor);
  header.U32Set(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MINOR, versionMinor);
  // Casting signed fields to unsigned keeps their bit pattern: -1 goes out as FFFFFFFF here and as
  // FFFF in the 16-bit fields.
  header.U32Set(IDENTIFICATION_OFFSET_CLIENT_TYPE, static_cast<uint32_t>(clientType));
  header.U32Set(IDENTIFICATION_OFFSET_OS_TYPE, static_cast<uint32_t>(osType));
  header.U32Set(IDENTIFICATION_OFFSET_COMPRESSION_TYPE_LEGACY, compressionTypeLegacy);
  header.U32Set(IDENTIFICATION_OFFSET_SUBSAMPLING_LEGACY, subsamplingLegacy);
  header.U32Set(IDENTIFICATION_OFFSET_COMPRESSION_QUALITY, compressionQuality);
  header.U16Set(IDENTIFICATION_OFFSET_COMPRESSION_TYPE, static_cast<uint16_t>(compressionType));
  header.U16Set(IDENTIFICATION_OFFSET_CLIENT_FLAGS, clientFlags);
  header.U16Set(IDENTIFICATION_OFFSET_FRAMES_PER_SECOND_CODE, static_cast<uint16_t>(framesPerSecondCode));
  header.U16Set(IDENTIFICATION_OFFSET_FEATURE_FLAGS, featureFlags);
  // This is the full size of the list, whereas the loop stores no more than
  // IDENTIFICATION_COUNT_RESOLUTIONS_MAX entries.
  header.U32Set(IDENTIFICATION_OFFSET_COUNT_RESOLUTIONS, static_cast<uint32_t>(resolutions.size()));
  for (size_t i = 0; i < resolutions.size() && i < IDENTIFICATION_COUNT_RESOLUTIONS_MAX; ++i) {
    // Widths and heights form two separate arrays of 32-bit values; entry 1 lies 4 bytes after
    // entry 0 in each.
    header.U32Set(IDENTIFICATION_OFFSET_RESOLUTION_WIDTH + 4 * i, resolutions[i].first);
    header.U32Set(IDENTIFICATION_OFFSET_RESOLUTION_HEIGHT + 4 * i, resolutions[i].second);
  }
  header.U16Set(IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_1, static_cast<uint16_t>(identificationWord1));
  header.U16Set(IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_2, identificationWord2);
  return header;
}

std::vector<uint8_t> ViewerIdentification::PayloadBuild() const {
  // Zero-filled first, so short texts end in zeros.
  std::vector<uint8_t> payload(IDENTIFICATION_PAYLOAD_SIZE, 0);
  TextPut(payload, 0, IDENTIFICATION_DEVICE_IDENTIFICATION_UNITS, deviceIdentification);
  TextPut(payload, IDENTIFICATION_DEVICE_NAME_OFFSET, IDENTIFICATION_DEVICE_NAME_UNITS, deviceName);
  return payload;
}

std::vector<uint8_t> ViewerIdentification::BytesBuild() const {
  const SmplHeader header = HeaderBuild();
  // The payload follows the header without a gap, so the result can be sent in one write.
  std::vector<uint8_t> bytes(header.Bytes, header.Bytes + sizeof(header.Bytes));
  const std::vector<uint8_t> payload = PayloadBuild();
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}
