/*
 * Lets a test thread see and pace what a sending thread does with frames. A frame passes two
 * steps: creation copies the fragment to a pending list, and a successful submit moves it to the
 * recorded list. One mutex guards both lists, the counters and the holding flag. The bounded waits
 * and the flow-control gate sleep on one condition variable and look again after each notify.
 */
#include "FrameRecordingDesktop.h"

#include "ItsviewCommSvcBuffer.h"

FrameRecordingDesktop::FrameRecordingDesktop(std::wstring deviceIdentification)
    : FakeCommServiceDesktop(std::move(deviceIdentification)) {
  onFlowControlWait = [this] { FlowControlGate_(); };
}

ItsviewCommSvcTransmitBuffer* FrameRecordingDesktop::CreateFrameUpdate(ItsviewCommSvcBuffer* payload, uint32_t width,
                                                                       uint32_t height, uint32_t pitch,
                                                                       const _RECT* rectangle, int32_t encodingType,
                                                                       int32_t subsampling, int32_t quality,
                                                                       int32_t fragmentCount, int32_t ignored) {
  ItsviewCommSvcTransmitBuffer* message = FakeCommServiceDesktop::CreateFrameUpdate(
      payload, width, height, pitch, rectangle, encodingType, subsampling, quality, fragmentCount, ignored);
  // No message means no pending fragment, so a later submit cannot be mistaken for this frame.
  if (!message) return nullptr;
  RecordedFragment fragment;
  if (rectangle) fragment.rectangle = *rectangle;
  fragment.pitch = pitch;
  if (payload) {
    // The bytes are read here, while the sender still holds its reference.
    const uint8_t* bytes = payload->BufferGet();
    if (bytes) fragment.payload.assign(bytes, bytes + payload->SizeGet());
    fragment.captureTimeLast = payload->CaptureTimeLastGet();
    fragment.captureTimeFirst = payload->CaptureTimeFirstGet();
    fragment.captureCount = payload->CaptureCountGet();
  }
  std::lock_guard<std::mutex> guard(m_RecordLock);
  m_Created.push_back(std::move(fragment));
  return message;
}

// Forwards to the base first, outside the lock, then settles the pending fragment. A refused
// submit discards it.
bool FrameRecordingDesktop::TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) {
  const bool submitted = FakeCommServiceDesktop::TransmitBufferSubmit(buffer);
  size_t fragments = 0;
  bool frame = false;
  {
    std::lock_guard<std::mutex> guard(m_RecordLock);
    // Frame messages are created and submitted in turn on one thread.
    if (!m_Created.empty()) {
      frame = true;
      if (submitted) m_Fragments.push_back(std::move(m_Created.back()));
      m_Created.clear();
    }
    fragments = m_Fragments.size();
  }
  m_Changed.notify_all();
  // Runs after the lock is released, so the callback may itself call Fragments() or grant
  // acknowledgements without a deadlock.
  if (frame && submitted && onFragment) onFragment(fragments);
  return submitted;
}

bool FrameRecordingDesktop::TransmitError(int32_t code) {
  const bool sent = FakeCommServiceDesktop::TransmitError(code);
  Notify_();
  return sent;
}

bool FrameRecordingDesktop::TransmitFragmentReset() {
  const bool sent = FakeCommServiceDesktop::TransmitFragmentReset();
  Notify_();
  return sent;
}

void FrameRecordingDesktop::AcknowledgementsGrant(int count) {
  {
    std::lock_guard<std::mutex> guard(m_RecordLock);
    m_Granted += count;
  }
  m_Changed.notify_all();
}

void FrameRecordingDesktop::SetHolding_(bool holding) {
  {
    std::lock_guard<std::mutex> guard(m_RecordLock);
    m_Holding = holding;
  }
  m_Changed.notify_all();
}

void FrameRecordingDesktop::Notify_() {
  // Taking the lock orders the change before a waiter's next look.
  { std::lock_guard<std::mutex> guard(m_RecordLock); }
  m_Changed.notify_all();
}

void FrameRecordingDesktop::FlowControlGate_() {
  std::unique_lock<std::mutex> guard(m_RecordLock);
  // Each wait takes the next number, and grants add up even when given early. With holding on and
  // 2 granted, waits 1 and 2 return at once, while wait 3 sleeps until a third grant or the
  // release.
  const int wait = ++m_Waits;
  m_Changed.notify_all();
  m_Changed.wait(guard, [&] { return !m_Holding || m_Granted >= wait; });
}

template <typename Done>
bool FrameRecordingDesktop::WaitUntil_(std::chrono::milliseconds limit, Done done) {
  std::unique_lock<std::mutex> guard(m_RecordLock);
  // Returns the condition's last value, so one that already holds succeeds without sleeping, and
  // one met just at the limit still counts.
  return m_Changed.wait_for(guard, limit, done);
}

bool FrameRecordingDesktop::WaitFlowControlWaits(int count, std::chrono::milliseconds limit) {
  return WaitUntil_(limit, [&] { return m_Waits >= count; });
}

bool FrameRecordingDesktop::WaitFragments(size_t count, std::chrono::milliseconds limit) {
  return WaitUntil_(limit, [&] { return m_Fragments.size() >= count; });
}

bool FrameRecordingDesktop::WaitSent(size_t count, std::chrono::milliseconds limit) {
  // Sent() belongs to the base and changes outside m_RecordLock, so the overrides must take this
  // lock and notify after the base call; otherwise a waiter could miss the change and sleep to the
  // limit.
  return WaitUntil_(limit, [&] { return Sent().size() >= count; });
}

std::vector<RecordedFragment> FrameRecordingDesktop::Fragments() const {
  std::lock_guard<std::mutex> guard(m_RecordLock);
  return m_Fragments;
}
