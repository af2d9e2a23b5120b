/*
 * Keeps one identification record as a raw header and a fixed-size payload. A transport writes
 * into both through HeaderGet and PayloadGet and must keep to the sizes reported beside them. The
 * other methods check the header, tell or mark a speaker client, copy the record and decode the
 * payload texts.
 */
#include "L4L5IdentificationData.h"

#include <cstring>

#include "L5Protocol.h"
#include "L5UtilDebugTrace.h"
#include "PLUtf.h"

// With a zeroed payload the texts read as empty until it is filled.
L4L5IdentificationData::L4L5IdentificationData() { std::memset(m_Payload, 0, sizeof(m_Payload)); }

uint32_t L4L5IdentificationData::HeaderSizeGet() { return SMPL_HEADER_SIZE; }
uint8_t* L4L5IdentificationData::HeaderGet() { return m_Header.Bytes; }
uint32_t L4L5IdentificationData::PayloadSizeGet() { return IDENTIFICATION_PAYLOAD_SIZE; }
uint8_t* L4L5IdentificationData::PayloadGet() { return m_Payload; }

bool L4L5IdentificationData::IsHeaderValid() {
  const uint32_t type = m_Header.HeaderTypeGet();
  const uint32_t count = m_Header.CountbyteDataFollowingHeaderGet();
  // A header without payload is refused too, but traced as identification rather than as a
  // failure.
  if (type == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION && count == 0) {
    L5UtilDebugTrace(L5_TRACE_IDENTIFICATION,
                     L"L4L5IdentificationData::IsHeaderValid header PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION "
                     L"with CountbyteDataFollowingHeader == 0\n");
    return false;
  }
  // Only the exact size passes, so a payload read by this count fits m_Payload.
  if (type == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION && count == IDENTIFICATION_PAYLOAD_SIZE) {
    L5UtilDebugTrace(L5_TRACE_IDENTIFICATION,
                     L"L4L5IdentificationData::IsHeaderValid header PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION "
                     L"ok\n");
    return true;
  }
  // An identification header with another count, such as 333, ends here as well.
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L4L5IdentificationData::IsHeaderValid failed! Unexpected header type 0x%x\n",
                   type);
  return false;
}

bool L4L5IdentificationData::IsSpeakerClient() {
  // Either mark is enough: the feature flag or the client type.
  return (m_Header.U16Get(IDENTIFICATION_OFFSET_FEATURE_FLAGS) & IDENTIFICATION_FEATURE_FLAG_SPEAKER) != 0 ||
         static_cast<int32_t>(m_Header.U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE)) == L5_CLIENT_TYPE_SPEAKER;
}

// Writes the speaker type into a header that carries the flag, so later readers of the type alone
// see it. Without the flag the type stays untouched.
void L4L5IdentificationData::SpeakerClientTypeApply() {
  if (m_Header.U16Get(IDENTIFICATION_OFFSET_FEATURE_FLAGS) & IDENTIFICATION_FEATURE_FLAG_SPEAKER)
    m_Header.U32Set(IDENTIFICATION_OFFSET_CLIENT_TYPE, L5_CLIENT_TYPE_SPEAKER);
}

// The copy shares nothing with this record. The caller owns it and hands it back through
// CloneRelease.
ItsviewCommLayer4IdentificationData* L4L5IdentificationData::Clone() {
  auto* copy = new L4L5IdentificationData();
  std::memcpy(copy->HeaderGet(), HeaderGet(), HeaderSizeGet());
  std::memcpy(copy->PayloadGet(), PayloadGet(), PayloadSizeGet());
  return copy;
}

void L4L5IdentificationData::CloneRelease(ItsviewCommLayer4IdentificationData* record) { delete record; }

std::wstring L4L5IdentificationData::PayloadTextGet_(uint32_t offset, uint32_t units) const {
  // Sized for the device name, so units must not exceed IDENTIFICATION_DEVICE_NAME_UNITS.
  uint16_t text[IDENTIFICATION_DEVICE_NAME_UNITS];
  // Units are little-endian in the payload: bytes 0x41 0x00 give 0x0041. Joining bytes avoids any
  // dependence on alignment or host byte order.
  for (uint32_t i = 0; i < units; ++i)
    text[i] = static_cast<uint16_t>(m_Payload[offset + 2 * i] | m_Payload[offset + 2 * i + 1] << 8);
  return PLUtilUtf16ToWide(text, units);
}

std::wstring L4L5IdentificationData::DeviceIdentificationGet() const {
  return PayloadTextGet_(0, IDENTIFICATION_DEVICE_IDENTIFICATION_UNITS);
}

std::wstring L4L5IdentificationData::DeviceNameGet() const {
  return PayloadTextGet_(IDENTIFICATION_DEVICE_NAME_OFFSET, IDENTIFICATION_DEVICE_NAME_UNITS);
}
