/*
 * A background thread takes whole messages off the connection, acknowledges frame messages before
 * queueing them, and hands them over through a locked deque that Next waits on. The loop ends on a
 * stop request, a failed read or an oversized payload; what was queued by then can still be
 * fetched.
 */
#include "E2EMessageReader.h"

#include <algorithm>

#include "E2ECpuTime.h"
#include "L5Protocol.h"
#include "ViewerSocket.h"

namespace {

constexpr uint32_t kPayloadLimit = 64u << 20;
constexpr int kSliceMs = 50;  // how often the thread looks whether to stop

}  // namespace

E2EMessageReader::E2EMessageReader(ViewerConnection& connection)
    : m_Connection(connection), m_Thread([this] { Run_(); }) {}

E2EMessageReader::~E2EMessageReader() { StopAndCpuMsGet(); }

bool E2EMessageReader::Next(Message& message, int limitMs) {
  std::unique_lock lock(m_Lock);
  if (!m_Arrived.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return !m_Messages.empty(); }))
    return false;
  message = std::move(m_Messages.front());
  m_Messages.pop_front();
  return true;
}

double E2EMessageReader::StopAndCpuMsGet() {
  m_Stop = true;
  // The join makes the plain m_CpuMs readable here, as the thread writes it last. A second call
  // skips the join and returns the same value.
  if (m_Thread.joinable()) m_Thread.join();
  return m_CpuMs;
}

void E2EMessageReader::Run_() {
  const double cpuStart = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID);
  uint32_t fragmentsLeft = 0;
  while (!m_Stop) {
    if (!m_Connection.ReadableWait(kSliceMs)) continue;
    Message message;
    if (!m_Connection.Read(message.header.Bytes, sizeof(message.header.Bytes), 1000)) break;
    const uint32_t size = message.header.CountbyteDataFollowingHeaderGet();
    if (size > kPayloadLimit) break;
    message.payload.resize(size);
    if (size > 0 && !m_Connection.Read(message.payload.data(), size, 1000)) break;
    message.received = std::chrono::steady_clock::now();
    if (message.header.HeaderTypeGet() == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER) {
      m_Connection.WriteHeader(ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK));
      message.frameStart = fragmentsLeft == 0;
      // A count of 3 leaves 2, 1, 0 over three messages, and the next one starts a new update. A
      // count of 0 is taken as 1, as the decrement would otherwise wrap.
      if (message.frameStart)
        fragmentsLeft = std::max<uint32_t>(message.header.U16Get(SMPL_OFFSET_FRAME_FRAGMENT_COUNT_16), 1);
      --fragmentsLeft;
    }
    {
      std::lock_guard lock(m_Lock);
      m_Messages.push_back(std::move(message));
    }
    m_Arrived.notify_one();
  }
  m_CpuMs = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
}
