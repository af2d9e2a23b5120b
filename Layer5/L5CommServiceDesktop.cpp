/*
 * Turns a desktop viewer's identification header into settings for its connection. The constructor
 * reads resolutions, frame rate, quality and compression once; the getters later answer from those
 * members. ConnectionParametersSet applies the send time-out and a buffer size derived from the
 * accepted resolutions to the transport. Flow control is passed on to m_Common, and the monitor
 * description is one constant block shared by all instances.
 */
#include "L5CommServiceDesktop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "ItsviewCommLayer4IdentificationData.h"
#include "L5UtilDebugTrace.h"
#include "SEViewerMemoryBound.h"

namespace {

// Widths and heights a viewer may offer; others are skipped.
constexpr uint32_t kResolutionMin = 64;
constexpr uint32_t kResolutionMax = 8192;
// A viewer whose socket takes nothing for this long is cut off (the send
// fails and the connection is reported lost).
constexpr int32_t kSendTimeoutMs = 10000;

// EDID 1.3 base block of the virtual monitor followed by an empty block.
std::array<uint8_t, 256> EdidBuild() {
  // Holds 127 bytes because the last byte of the 128-byte block is the checksum computed below.
  static const uint8_t kBase[127] = {
      0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,              // header
      0x52, 0x76,                                                  // manufacturer "TSV"
      0xD2, 0x04,                                                  // product 1234
      0x00, 0x01, 0x00, 0x00,                                      // serial 256
      0x01, 0x22, 0x01, 0x03,                                      // week 1 of 2024, version 1.3
      0x80, 0x35, 0x1E, 0x78, 0x0A,                                // digital, 53 x 30 cm, gamma 2.2
      0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,  // chromaticity
      0x00, 0x00, 0x00,                                            // established timings
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,              // standard timings: none
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      // preferred timing 1920 x 1080 at 60 Hz
      0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0x13, 0x2B, 0x21, 0x00, 0x00, 0x1E,
      // range limits 56-76 Hz, 31-80 kHz, 150 MHz
      0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1F, 0x50, 0x0F, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      // monitor name
      0x00, 0x00, 0x00, 0xFC, 0x00, 't', 'e', 's', 's', 'a', 'v', 'i', 'e', 'w', 0x0A, 0x20, 0x20, 0x20,
      // serial text
      0x00, 0x00, 0x00, 0xFF, 0x00, '0', '0', '0', '0', '0', '0', '0', '2', '5', '6', 0x0A, 0x20, 0x20,
      0x00,  // no extension blocks
  };
  std::array<uint8_t, 256> edid{};
  std::memcpy(edid.data(), kBase, sizeof(kBase));
  uint8_t sum = 0;
  for (uint8_t byte : kBase) sum = static_cast<uint8_t>(sum + byte);
  // All 128 bytes must add up to 0 modulo 256. A sum of 0x30 gives 0xD0; a sum of 0 gives 0x100,
  // which the cast cuts to 0.
  edid[127] = static_cast<uint8_t>(0x100 - sum);
  return edid;
}

// Built once at program start and not changed afterwards, so EdidGet can hand out a pointer
// without locking or copying.
const std::array<uint8_t, 256> kEdid = EdidBuild();

}  // namespace

L5CommServiceDesktop::L5CommServiceDesktop(L5CommunicationServiceCore* core, uint32_t connectionKind,
                                           const std::wstring& deviceIdentification, const std::wstring& displayText,
                                           const SmplHeader& identificationHeader, uint32_t idleWaitMs,
                                           uint32_t timerPeriodMs, uint32_t inactivityTimeoutMs, uint32_t flowWindow,
                                           uint32_t flowWaitMs, L5ThreadTimerConnectionReset::ClockMsGet clock)
    : m_Common(core, connectionKind, deviceIdentification, displayText, identificationHeader, idleWaitMs,
               timerPeriodMs, inactivityTimeoutMs, flowWindow, flowWaitMs, clock) {
  const SmplHeader& header = identificationHeader;
  // The count comes from the wire: never read past the nine entries.
  const uint32_t count =
      std::min(header.U32Get(IDENTIFICATION_OFFSET_COUNT_RESOLUTIONS), IDENTIFICATION_COUNT_RESOLUTIONS_MAX);
  for (uint32_t index = 0; index < count; ++index) {
    // Widths and heights lie in two separate arrays of 32-bit values, so entry 2 is found 8 bytes
    // after the start of each.
    const uint32_t width = header.U32Get(IDENTIFICATION_OFFSET_RESOLUTION_WIDTH + 4 * index);
    const uint32_t height = header.U32Get(IDENTIFICATION_OFFSET_RESOLUTION_HEIGHT + 4 * index);
    if (width < kResolutionMin || width > kResolutionMax || height < kResolutionMin || height > kResolutionMax)
      continue;
    // Odd widths are rounded down to even ones, 1367 to 1366, and the frame limit is checked
    // against the width that will be stored.
    if (!SEViewerFrameSizeAllowed(width / 2 * 2, height)) {
      L5UtilDebugTrace(L5_TRACE_FAILURE,
                       L"L5CommServiceDesktop::L5CommServiceDesktop failed! Resolution %ux%u above the frame limit of "
                       L"%llu bytes\n",
                       width, height, static_cast<unsigned long long>(SE_VIEWER_FRAME_BYTES_MAX));
      // An oversized entry costs the viewer this resolution, not the connection.
      continue;
    }
    // Accepted entries are stored without gaps. If the first of three offers is skipped, the
    // second gets index 0, so indexes here need not match those in the header.
    m_ResolutionWidth[m_CountResolutions] = static_cast<int32_t>(width / 2 * 2);
    m_ResolutionHeight[m_CountResolutions] = static_cast<int32_t>(height);
    ++m_CountResolutions;
  }
  const auto framesPerSecondCode = static_cast<int16_t>(header.U16Get(IDENTIFICATION_OFFSET_FRAMES_PER_SECOND_CODE));
  // Codes 0 and 1 stand for 30 and 60; another value is taken as the rate itself, so 25 stays 25.
  m_FramesPerSecond = framesPerSecondCode == 0 ? 30 : framesPerSecondCode == 1 ? 60 : framesPerSecondCode;
  m_Quality = static_cast<int32_t>(header.U32Get(IDENTIFICATION_OFFSET_COMPRESSION_QUALITY));
  // The flag decides which header fields count. New-style viewers get a fixed subsampling of 2 and
  // a 16-bit compression code; the others supply both values in 32-bit legacy fields.
  if (header.U16Get(IDENTIFICATION_OFFSET_CLIENT_FLAGS) & IDENTIFICATION_CLIENT_FLAG_NEW_STYLE) {
    m_Subsampling = 2;
    m_Compression = static_cast<int16_t>(header.U16Get(IDENTIFICATION_OFFSET_COMPRESSION_TYPE));
  } else {
    m_Subsampling = static_cast<int32_t>(header.U32Get(IDENTIFICATION_OFFSET_SUBSAMPLING_LEGACY));
    m_Compression = static_cast<int32_t>(header.U32Get(IDENTIFICATION_OFFSET_COMPRESSION_TYPE_LEGACY));
  }
}

// Points into this object, so it must not be used after the service is destroyed.
ItsviewServerCommServiceIdentifiedCommon* L5CommServiceDesktop::CommonGet() { return &m_Common; }

void L5CommServiceDesktop::FlowControlStart() { m_Common.FlowControlStart(); }

void L5CommServiceDesktop::FlowControlWait() { m_Common.FlowControlFrameWait(); }

void L5CommServiceDesktop::FlowControlReset() { m_Common.FlowControlReset(); }

// Reads and clears in one atomic step: a pending rotation is delivered once, and one stored at the
// same moment is not lost. -1 means none is pending.
int32_t L5CommServiceDesktop::RotationGet() { return m_PendingRotation.exchange(-1); }

int32_t L5CommServiceDesktop::ResolutionCountGet() { return m_CountResolutions; }

int32_t L5CommServiceDesktop::ResolutionWidthGet(uint32_t index) {
  // Indexes run from 0 to ResolutionCountGet() - 1; beyond that the answer is -1, as it is for the
  // height.
  return index < static_cast<uint32_t>(m_CountResolutions) ? m_ResolutionWidth[index] : -1;
}

int32_t L5CommServiceDesktop::ResolutionHeightGet(uint32_t index) {
  return index < static_cast<uint32_t>(m_CountResolutions) ? m_ResolutionHeight[index] : -1;
}

int32_t L5CommServiceDesktop::FramesPerSecondGet() { return m_FramesPerSecond; }

void L5CommServiceDesktop::EdidGet(const uint8_t*& data, int32_t& length) {
  // The caller gets a view of the constant block and must not free it.
  data = kEdid.data();
  length = static_cast<int32_t>(kEdid.size());
}

void L5CommServiceDesktop::EncoderSettingsGet(int32_t& encodingType, bool& enforced, int32_t& quality,
                                              int32_t& subsampling) {
  quality = m_Quality;
  subsampling = m_Subsampling;
  // Set ahead of the switch, so code 5 is the one case that clears it.
  enforced = true;
  // Codes 4 and 5 give the same encoding type and differ only in enforced. Codes without a case,
  // such as 2, take the default. A negative code does too, since the cast turns -1 into
  // 0xFFFFFFFF.
  switch (static_cast<uint32_t>(m_Compression)) {
    case 0:
      encodingType = 1;
      break;
    case 1:
      encodingType = 3;
      break;
    case 4:
      encodingType = 5;
      break;
    case 5:
      encodingType = 5;
      enforced = false;
      break;
    default:
      encodingType = 4;
      break;
  }
}

void L5CommServiceDesktop::FragmentSettingsGet(int32_t encodingType, int32_t& fragmentCount,
                                               bool& updateRectangles) {
  // Encoding type 5 is sent as one fragment, every other type as four.
  fragmentCount = encodingType == 5 ? 1 : 4;
  updateRectangles = true;
}

// Stops at the first setting the transport refuses; settings made before that are not taken back.
bool L5CommServiceDesktop::ConnectionParametersSet(ItsviewCommLayer4TransportInstance* transport) {
  transport->ReservedOperation(3);
  if (!transport->SendTimeoutSet(kSendTimeoutMs)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceDesktop::ConnectionParametersSet failed! pCommunicationChannel->SendTimeoutSet\n");
    return false;
  }
  // Without any usable resolution the transport keeps its default buffer.
  if (m_CountResolutions == 0) return true;
  // Width and height maxima are taken separately, so the size covers every accepted resolution.
  // 1920x1080 together with 1080x1920 gives 1920 x 1920 x 4 = 14745600 bytes. The list must not be
  // empty here, as max_element would then point at no valid entry.
  const int32_t width = *std::max_element(m_ResolutionWidth, m_ResolutionWidth + m_CountResolutions);
  const int32_t height = *std::max_element(m_ResolutionHeight, m_ResolutionHeight + m_CountResolutions);
  // Computed in 64 bits and capped because the transport takes an int32_t. At the present limit of
  // 8192 x 8192 the product is 268435456, well below the cap; raising kResolutionMax makes the cap
  // matter.
  const int64_t size = std::min<int64_t>(static_cast<int64_t>(width) * height * 4, std::numeric_limits<int32_t>::max());
  if (!transport->SendBufferSizeSet(static_cast<int32_t>(size))) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceDesktop::ConnectionParametersSet failed! pCommunicationChannel->SendBufferSizeSet\n");
    return false;
  }
  return true;
}
