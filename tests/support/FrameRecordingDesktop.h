#pragma once
// A fake display connection that also keeps every frame fragment it is given
// (payload bytes, rectangle, pitch, capture times) and whose flow-control
// wait the test can hold: each wait returns only once the test has granted
// an acknowledgement for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FakeCommServices.h"
#include "PLRect.h"

struct RecordedFragment {
  _RECT rectangle{0, 0, 0, 0};
  uint32_t pitch = 0;
  std::vector<uint8_t> payload;
  int64_t captureTimeLast = 0;
  int64_t captureTimeFirst = 0;
  uint32_t captureCount = 0;
};

class FrameRecordingDesktop : public FakeCommServiceDesktop {
 public:
  explicit FrameRecordingDesktop(std::wstring deviceIdentification);

  ItsviewCommSvcTransmitBuffer* CreateFrameUpdate(ItsviewCommSvcBuffer* payload, uint32_t width, uint32_t height,
                                                  uint32_t pitch, const _RECT* rectangle, int32_t encodingType,
                                                  int32_t subsampling, int32_t quality, int32_t fragmentCount,
                                                  int32_t ignored) override;
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) override;
  bool TransmitError(int32_t code) override;
  bool TransmitFragmentReset() override;

  // Acknowledgements: with holding on, the n-th flow-control wait returns
  // once n acknowledgements were granted.
  void AcknowledgementsHold() { SetHolding_(true); }
  void AcknowledgementsGrant(int count = 1);
  // Stops holding and lets every wait through.
  void AcknowledgementsRelease() { SetHolding_(false); }

  // Bounded waits; false when the time passed first. Sent counts what
  // Sent() lists: messages, errors and fragment resets.
  bool WaitFlowControlWaits(int count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool WaitFragments(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool WaitSent(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::vector<RecordedFragment> Fragments() const;
  // Called on the submitting thread after each handed-over fragment.
  std::function<void(size_t fragmentsSoFar)> onFragment;

 private:
  void SetHolding_(bool holding);
  void Notify_();
  void FlowControlGate_();
  template <typename Done>
  bool WaitUntil_(std::chrono::milliseconds limit, Done done);

  mutable std::mutex m_RecordLock;
  std::condition_variable m_Changed;
  std::vector<RecordedFragment> m_Fragments;
  std::vector<RecordedFragment> m_Created;  // made, not yet submitted
  bool m_Holding = false;
  int m_Granted = 0;
  int m_Waits = 0;
};
