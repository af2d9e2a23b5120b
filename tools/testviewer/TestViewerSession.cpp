/*
 * Plays one viewer run against a server and gathers what it saw. Run asks for discovery if wanted,
 * connects, identifies and then stays in Loop_, which alternates between due timers, the end
 * conditions and one received message at a time. Frames go to m_Picture and are acknowledged, or
 * their acknowledgements are held back until TimersRun_ sends them. m_Result names the outcome in
 * a short word, and m_Done lets a failed send inside a handler end the loop. ReportGet turns the
 * collected figures into JSON and has the full picture only once Run has returned.
 */
#include "TestViewerSession.h"

#include <algorithm>
#include <cstdio>

#include "L5Protocol.h"
#include "TestViewerJson.h"
#include "ViewerSocket.h"

namespace {

// Longest payload taken from a server; anything larger ends the run.
constexpr uint32_t kPayloadLimit = 256u << 20;
// The loop looks at its timers and the stop flag at least this often.
constexpr int kTurnMs = 200;

std::string DiscoveryJson(const ViewerDiscoveryReply& reply) {
  // The casts pick the int64_t overload of Add; for a 32-bit unsigned value the call would be
  // ambiguous between int64_t and bool.
  return TestViewerJson()
      .Add("host", reply.host)
      .Add("port", static_cast<int64_t>(reply.port))
      .Add("version", std::to_string(reply.versionMajor) + "." + std::to_string(reply.versionMinor))
      .Add("flags", static_cast<int64_t>(reply.flags))
      .Add("encrypted", reply.encrypted)
      .Add("value100", static_cast<int64_t>(reply.reserved100))
      .Add("value108", static_cast<int64_t>(reply.value108))
      .Text();
}

}  // namespace

TestViewerSession::TestViewerSession(const TestViewerOptions& options, const std::atomic<bool>& stop)
    : m_Options(options), m_Stop(stop) {}

int64_t TestViewerSession::MsSince_(Clock::time_point from) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// True only when the result is "ok". The last picture is saved whatever ended the loop, so a run
// that timed out can still leave a PNG; m_PngSaved is set only if the saving worked.
bool TestViewerSession::Run() {
  m_Start = Clock::now();
  if (m_Options.discover) {
    ViewerDiscoveryReply reply;
    if (!ViewerDiscover(m_Options.discoverAddress, m_Options.port, m_Options.timeoutMs, reply)) {
      m_Result = "no-discovery-reply";
      return false;
    }
    m_Discovery = DiscoveryJson(reply);
    if (m_Options.discoverOnly) {
      m_Result = "ok";
      return true;
    }
  }
  if (!Connect_()) return false;
  Loop_();
  if (!m_Options.png.empty() && m_Picture.PngSave(m_Options.png)) m_PngSaved = m_Options.png;
  return m_Result == "ok";
}

bool TestViewerSession::Connect_() {
  if (!m_Connection.Connect(m_Options.host, m_Options.port, m_Options.timeoutMs)) {
    m_Result = m_Connection.FailureGet();
    return false;
  }
  // Set before TLS starts, so the report can tell a failed handshake (connected, with a "tls-"
  // result) from a server that was not reached.
  m_Connected = true;
  if (m_Options.tls &&
      !m_Connection.TlsStart(ViewerPreSharedKeyTextGet(m_Options.password, m_Options.pskSuffix), m_Options.timeoutMs)) {
    m_Result = std::string("tls-") + m_Connection.FailureGet();
    return false;
  }
  m_Encrypted = m_Connection.IsEncrypted();
  // Sent after the handshake, so that with TLS the identification is encrypted too.
  const std::vector<uint8_t> identification = m_Options.identification.BytesBuild();
  if (!m_Connection.Write(identification.data(), identification.size())) {
    m_Result = "closed";
    return false;
  }
  // All clocks start at identification: the duration, the allowed silence and the first ping,
  // which is due one interval later.
  m_Identified = m_LastMessage = m_LastFrame = Clock::now();
  m_NextPing = m_Identified + std::chrono::milliseconds(m_Options.pingIntervalMs);
  return true;
}

bool TestViewerSession::EndReached_(Clock::time_point now) const {
  // Negative limits are off and whichever limit is met first ends the run. --frames 0 is met at
  // once.
  if (m_Options.frames >= 0 && m_Frames >= m_Options.frames) return true;
  return m_Options.durationMs >= 0 && now - m_Identified >= std::chrono::milliseconds(m_Options.durationMs);
}

void TestViewerSession::Loop_() {
  // With neither a frame count nor a duration the run lasts until the server
  // closes or the viewer is stopped.
  const bool bounded = m_Options.frames >= 0 || m_Options.durationMs >= 0;
  while (!m_Done) {
    const auto now = Clock::now();
    // Timers run before the end check so that what the last message made due still goes out: with
    // --frames 1 and input after 1 frame, the input is sent on the turn that then ends the run.
    // The m_Done test keeps the "closed" of a failed send from being overwritten with "ok".
    TimersRun_(now);
    if (m_Done) break;
    if (EndReached_(now) || m_Stop.load()) {
      m_Result = "ok";
      break;
    }
    // A frame count that is still due bounds the silence between messages.
    if (m_Options.frames >= 0 && now - m_LastMessage >= std::chrono::milliseconds(m_Options.timeoutMs)) {
      m_Result = "timeout";
      break;
    }
    if (!m_Connection.ReadableWait(kTurnMs)) continue;
    if (const char* failure = MessageReceive_()) {
      // A server that closes is the expected end of an unbounded run, but a failure when a frame
      // count or duration was still to be reached.
      m_Result = !bounded && std::string(failure) == "closed" ? "ok" : failure;
      break;
    }
  }
}

// Reads one whole message and handles it. Returns null to go on, or a string literal naming the
// failure, which stays valid after the call.
const char* TestViewerSession::MessageReceive_() {
  SmplHeader header;
  // A message begun but not finished within the limit is cut short.
  auto failure = [this] {
    const std::string reason = m_Connection.FailureGet();
    return reason == "timeout" ? "truncated" : reason == "closed" ? "closed" : "error";
  };
  if (!m_Connection.Read(header.Bytes, sizeof(header.Bytes), m_Options.timeoutMs)) return failure();
  const uint32_t size = header.CountbyteDataFollowingHeaderGet();
  // Checked before the buffer is allocated, since the size comes from the other side; the limit is
  // 268435456 bytes.
  if (size > kPayloadLimit) return "oversized";
  std::vector<uint8_t> payload(size);
  // The payload is read for every type, even those that ignore it, because the next header begins
  // right after it.
  if (size > 0 && !m_Connection.Read(payload.data(), size, m_Options.timeoutMs)) return failure();
  m_LastMessage = Clock::now();
  switch (header.HeaderTypeGet()) {
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING:
      ++m_PingsReceived;
      break;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER:
      FrameReceived_(header, payload);
      break;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_VISIBILITY:
      m_Visibility.emplace_back(header.U32Get(SMPL_OFFSET_VISIBILITY_VISIBLE),
                                header.U32Get(SMPL_OFFSET_VISIBILITY_DISPLAY_COUNT));
      break;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_SETTINGS:
      ++m_Settings;
      break;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR:
      m_Errors.push_back(header.U32Get(SMPL_OFFSET_ERROR_REASON));
      break;
    default:
      ++m_OtherMessages;
      break;
  }
  return nullptr;
}

void TestViewerSession::FrameReceived_(const SmplHeader& header, const std::vector<uint8_t>& payload) {
  const auto now = Clock::now();
  // The first frame has no predecessor, so the wait since identification is not counted as a gap.
  // m_LastFrame must still hold the previous time here.
  if (m_Frames > 0) m_FrameGapMaxMs = std::max<int64_t>(m_FrameGapMaxMs, MsSince_(m_LastFrame));
  m_LastFrame = now;
  ++m_Frames;
  m_FrameBytes += static_cast<int64_t>(payload.size());
  m_Encoding = header.U32Get(SMPL_OFFSET_FRAME_ENCODING);
  m_FragmentCount = header.U16Get(SMPL_OFFSET_FRAME_FRAGMENT_COUNT_16);
  const auto left = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_LEFT));
  const auto top = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_TOP));
  const auto right = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_RIGHT));
  const auto bottom = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_BOTTOM));
  // A message that is one of the strips of a whole-frame update counts as full.
  const int64_t width = header.U32Get(SMPL_OFFSET_FRAME_WIDTH);
  const int64_t height = header.U32Get(SMPL_OFFSET_FRAME_HEIGHT);
  // For a 1920x1080 frame sent as 4 strips, a strip 1920 wide and 270 high gives 270 * 4 = 1080
  // and counts as full; a 400x300 rectangle fails on its width. A fragment count of 0 is taken as
  // 1.
  const bool full = right - left >= width && int64_t{bottom - top} * std::max<uint32_t>(m_FragmentCount, 1) >= height;
  ++(full ? m_FullUpdates : m_PartialUpdates);
  // The cap keeps the report of a long run bounded.
  if (m_Rects.size() < 64) m_Rects.emplace(left, top, right, bottom);

  if (m_Picture.FrameApply(header, payload.data(), payload.size())) {
    ++m_Pictures;
    if (!m_Options.pngEach.empty()) {
      char name[32];
      // Numbered by decoded pictures, not by messages, so a decode failure leaves no gap: prefix
      // "shot" starts with shot-0001.png.
      std::snprintf(name, sizeof(name), "-%04lld.png", static_cast<long long>(m_Pictures));
      m_Picture.PngSave(m_Options.pngEach + name);
    }
  } else {
    ++m_DecodeFailures;
  }

  // With --ack-stop-after 2, frames 1 and 2 are acknowledged and frame 3 is the first held; its
  // arrival starts the resume timer. Frames that failed to decode are acknowledged or held like
  // the others.
  if (m_Acknowledging && m_Options.ackStopAfter >= 0 && m_Frames > m_Options.ackStopAfter) {
    m_Acknowledging = false;
    m_AckStopped = now;
  }
  if (m_Acknowledging) {
    if (Send_(ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK))) ++m_AcksSent;
  } else {
    ++m_FramesWhileAckStopped;
    // m_AcksHeld falls to zero again when TimersRun_ sends the backlog, so the peak is recorded
    // here.
    m_AcksHeldMax = std::max(m_AcksHeldMax, ++m_AcksHeld);
  }
}

void TestViewerSession::TimersRun_(Clock::time_point now) {
  if (!m_Acknowledging && m_Options.ackResumeAfterMs >= 0 &&
      now - m_AckStopped >= std::chrono::milliseconds(m_Options.ackResumeAfterMs)) {
    // Pays back one acknowledgement for each held frame: three held frames give three messages.
    for (; m_AcksHeld > 0; --m_AcksHeld)
      if (Send_(ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK))) ++m_AcksSent;
    m_Acknowledging = true;
  }
  if (m_Options.pingIntervalMs > 0 && now >= m_NextPing) {
    if (Send_(ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING,
                                 {{SMPL_OFFSET_PING_OPTION, SMPL_PING_OPTION_VIEWER_ACTIVE}})))
      ++m_PingsSent;
    // Counted from now and not from the missed due time, so a late turn causes no burst: with 5000
    // ms, a ping sent at 5150 makes the next one due at 10150.
    m_NextPing = now + std::chrono::milliseconds(m_Options.pingIntervalMs);
  }
  if (!m_InputSent && m_Frames >= m_Options.inputAfterFrames) {
    // Marks the batch as sent before sending, so it goes out once per run even if a send fails.
    m_InputSent = true;
    for (const SmplHeader& message : m_Options.input)
      if (Send_(message)) ++m_InputMessagesSent;
  }
}

// Callers count a message only on true. A failure does not throw or leave the loop by itself;
// Loop_ stops when it next looks at m_Done.
bool TestViewerSession::Send_(const SmplHeader& header) {
  if (m_Connection.WriteHeader(header)) return true;
  m_Result = "closed";
  m_Done = true;
  return false;
}

std::string TestViewerSession::ReportGet() const {
  std::string visibility = "[";
  for (const auto& [visible, count] : m_Visibility)
    visibility += std::string(visibility.size() > 1 ? "," : "") +
                  TestViewerJson().Add("visible", int64_t{visible}).Add("count", int64_t{count}).Text();
  visibility += "]";
  std::string errors = "[";
  for (uint32_t reason : m_Errors) errors += (errors.size() > 1 ? "," : "") + std::to_string(reason);
  errors += "]";
  std::string rects = "[";
  for (const auto& [left, top, right, bottom] : m_Rects)
    rects += std::string(rects.size() > 1 ? "," : "") + "[" + std::to_string(left) + "," + std::to_string(top) + "," +
             std::to_string(right) + "," + std::to_string(bottom) + "]";
  rects += "]";
  return TestViewerJson()
      .Add("result", m_Result)
      .AddRaw("discovery", m_Discovery)
      .Add("connected", m_Connected)
      .Add("encrypted", m_Encrypted)
      .Add("elapsedMs", MsSince_(m_Start))
      .Add("settings", m_Settings)
      .AddRaw("visibility", visibility)
      .AddRaw("errors", errors)
      .Add("pingsReceived", m_PingsReceived)
      .Add("pingsSent", m_PingsSent)
      .Add("otherMessages", m_OtherMessages)
      .Add("frames", m_Frames)
      .Add("frameBytes", m_FrameBytes)
      .Add("encoding", int64_t{m_Encoding})
      .Add("fragmentCount", int64_t{m_FragmentCount})
      .Add("width", int64_t{m_Picture.WidthGet()})
      .Add("height", int64_t{m_Picture.HeightGet()})
      .Add("pictures", m_Pictures)
      .Add("decodeFailures", m_DecodeFailures)
      .Add("fullUpdates", m_FullUpdates)
      .Add("partialUpdates", m_PartialUpdates)
      .AddRaw("rects", rects)
      .Add("frameGapMaxMs", m_FrameGapMaxMs)
      .Add("acksSent", m_AcksSent)
      .Add("acksHeldMax", m_AcksHeldMax)
      .Add("framesWhileAckStopped", m_FramesWhileAckStopped)
      .Add("inputSent", m_InputMessagesSent)
      .Add("png", m_PngSaved)
      .Text();
}
