/*
 * Plays the viewer's side of a session on the caller's thread: it connects, identifies itself, and
 * afterwards takes in messages only while one of the receive or wait methods runs. These wait
 * until the connection is readable and let MessageHandle_ take one message at a time, which
 * records frames and errors. Frame acknowledgements are sent there or counted, to be made up for
 * by AcknowledgeResume.
 */
#include "E2EViewer.h"

#include <algorithm>
#include <chrono>

#include "L5Protocol.h"
#include "ViewerSocket.h"

namespace {

// Longest payload a test accepts from the server.
constexpr uint32_t kPayloadLimit = 64u << 20;

// Gives 0 once the deadline has passed, and also when less than a millisecond is left, as the cast
// truncates.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

SmplHeader E2EMouseMessage(int32_t dx, int32_t dy, uint32_t flags) {
  SmplHeader header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_MOUSE);
  // Negative movements keep their two's complement bits: -5 is sent as 0xFFFFFFFB.
  const uint32_t words[5] = {static_cast<uint32_t>(dx), static_cast<uint32_t>(dy), 0, flags, 0};
  for (size_t i = 0; i < 5; ++i) header.U32Set(SMPL_OFFSET_MOUSE + 4 * i, words[i]);
  return header;
}

SmplHeader E2EUnicodeKeyMessage(char16_t character) {
  return ViewerMessageBuild(
      PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_KEYBOARD,
      {{SMPL_OFFSET_KEYBOARD_WORD_2, character}, {SMPL_OFFSET_KEYBOARD_FLAGS, SMPL_KEYBOARD_FLAG_UNICODE}});
}

E2EViewer::E2EViewer(const std::u16string& deviceId, int16_t compressionType, uint32_t width, uint32_t height) {
  m_Identification.compressionType = compressionType;
  m_Identification.resolutions = {{width, height}};
  m_Identification.deviceIdentification = deviceId;
  m_Identification.deviceName = u"e2e";
}

bool E2EViewer::Connect(uint16_t port, const std::string* password) {
  constexpr int kLimitMs = 20000;
  if (!m_Connection.Connect("127.0.0.1", port, kLimitMs)) return false;
  // A null password means no TLS. The handshake comes before the identification, which then
  // travels encrypted.
  if (password && !m_Connection.TlsStart(ViewerPreSharedKeyTextGet(*password), kLimitMs)) return false;
  const std::vector<uint8_t> bytes = m_Identification.BytesBuild();
  return m_Connection.Write(bytes.data(), bytes.size());
}

bool E2EViewer::Send(const SmplHeader& header) { return m_Connection.WriteHeader(header); }

void E2EViewer::AcknowledgeResume() {
  // Sends one acknowledgement for each frame message held back, then goes over to immediate ones.
  for (; m_AcksHeld > 0; --m_AcksHeld) Send(ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK));
  m_Acknowledging = true;
}

bool E2EViewer::ReceiveUntil(const std::function<bool()>& condition, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Tested before each read: a condition that already holds returns without reading, and messages
  // behind the one that fulfils it stay on the connection.
  while (!condition()) {
    const int left = MsLeft(deadline);
    if (left == 0 || !m_Connection.ReadableWait(left)) return false;
    // A message that has begun gets at least a second, even with 20 ms left: giving up inside it
    // would make the next read start in mid-message. The call can thus outlast its limit.
    if (!MessageHandle_(std::max(left, 1000))) return false;
  }
  return true;
}

bool E2EViewer::ReceiveFor(int durationMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
  // A quiet connection counts as success; only a message that could not be handled gives false.
  for (int left = durationMs; left > 0; left = MsLeft(deadline))
    if (m_Connection.ReadableWait(left) && !MessageHandle_(std::max(left, 1000))) return false;
  return true;
}

bool E2EViewer::WaitClosed(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const int left = MsLeft(deadline);
    if (left == 0 || !m_Connection.ReadableWait(left)) return false;
    // Messages that come before the end are handled as usual. A failure counts as closed unless
    // its text is "timeout".
    if (!MessageHandle_(left)) return std::string(m_Connection.FailureGet()) != "timeout";
  }
}

size_t E2EViewer::FramesSince(size_t message) const {
  size_t frames = 0;
  // The index counts messages, not frames: a frame of 3 fragments adds 3 entries but is counted
  // once, by its first.
  for (size_t i = message; i < m_Frames.size(); ++i) frames += m_Frames[i].frameStart ? 1 : 0;
  return frames;
}

bool E2EViewer::MessageHandle_(int limitMs) {
  SmplHeader header;
  if (!m_Connection.Read(header.Bytes, sizeof(header.Bytes), limitMs)) return false;
  const uint32_t size = header.CountbyteDataFollowingHeaderGet();
  if (size > kPayloadLimit) return false;
  std::vector<uint8_t> payload(size);
  if (size > 0 && !m_Connection.Read(payload.data(), size, limitMs)) return false;
  switch (header.HeaderTypeGet()) {
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER: {
      E2EFrameMessage frame;
      frame.left = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_LEFT));
      frame.top = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_TOP));
      frame.right = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_RIGHT));
      frame.bottom = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_BOTTOM));
      frame.width = header.U32Get(SMPL_OFFSET_FRAME_WIDTH);
      frame.height = header.U32Get(SMPL_OFFSET_FRAME_HEIGHT);
      frame.encoding = header.U32Get(SMPL_OFFSET_FRAME_ENCODING);
      frame.quality = header.U32Get(SMPL_OFFSET_FRAME_QUALITY);
      frame.received = std::chrono::steady_clock::now();
      frame.frameStart = m_FragmentsLeft == 0;
      // At 0 the previous update is complete, so this message opens a new one and brings its own
      // fragment count; at least 1 keeps the decrement from wrapping.
      if (frame.frameStart) m_FragmentsLeft = std::max<uint32_t>(header.U16Get(SMPL_OFFSET_FRAME_FRAGMENT_COUNT_16), 1);
      --m_FragmentsLeft;
      frame.payloadSize = size;
      // Comes after the time stamp, so decoding does not delay it, but before the acknowledgement.
      // With m_Rebuilding off nothing is decoded and applied is false.
      frame.applied = m_Rebuilding && m_Picture.FrameApply(header, payload.data(), payload.size());
      m_Frames.push_back(frame);
      if (m_Acknowledging)
        Send(ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK));
      else
        ++m_AcksHeld;
      break;
    }
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR:
      m_Errors.push_back(header.U32Get(SMPL_OFFSET_ERROR_REASON));
      break;
    // Other types are dropped only after their payload has been read, so that the next read starts
    // at a header.
    default:
      break;
  }
  return true;
}
