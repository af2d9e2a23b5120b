#pragma once
// Capture of one display's rectangle of the X root window, on a thread and X
// connection of its own: damage-driven frames with dirty rectangles, paced to
// the minimum frame interval, from a pool of queue-depth BGRA buffers that are
// brought up to date by reading only what changed.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PlatformDisplayServer.h"

namespace platform {

class X11CaptureStream : public ICaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
 public:
  X11CaptureStream(std::string serverName, DisplayRect bounds, CaptureStreamConfiguration configuration,
                   std::weak_ptr<IStreamDelegate> delegate);
  ~X11CaptureStream() override;

  bool AddStreamOutput(std::weak_ptr<IStreamOutput> output, StreamOutputType type, DisplayError& error) override;
  void StartCapture(StreamCompletion completion) override;
  void StopCapture(StreamCompletion completion) override;

 private:
  void Run_(StreamCompletion startCompletion);
  // Frames reach the output one at a time, in the order they were captured:
  // a frame handled beside an older one could overtake it, and the older
  // pixels would then stand for the picture.
  void Deliver_(SampleBuffer* sample);
  void DeliveryPost_();
  // Hands the oldest waiting frame over, then lets the next one follow.
  void DeliverOldest_();
  void Wake_();  // asks the capture thread to end
  void Join_();
  // A fresh wake pipe in place of an earlier run's; false when none can be made.
  bool WakePipeRenew_();

  const std::string m_ServerName;
  const DisplayRect m_Bounds;
  const CaptureStreamConfiguration m_Configuration;
  const std::weak_ptr<IStreamDelegate> m_Delegate;

  std::mutex m_Lock;
  std::weak_ptr<IStreamOutput> m_Output;
  bool m_Started = false;
  std::thread m_Thread;
  std::atomic<bool> m_Exit{false};
  int m_Wake[2] = {-1, -1};  // pipe that interrupts the capture thread's wait

  std::mutex m_DeliveryLock;
  std::deque<SampleBuffer*> m_Deliveries;  // captured, not handed over yet, oldest first
  bool m_Delivering = false;               // a task on the queue hands them over
};

}  // namespace platform
