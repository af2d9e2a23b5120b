#pragma once
// One run of the test viewer: optional discovery, connection, identification,
// then the message loop until its end condition; the result as a JSON line.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestViewerOptions.h"
#include "ViewerConnection.h"
#include "ViewerDiscovery.h"
#include "ViewerPicture.h"

class TestViewerSession {
 public:
  // stop is set from a signal handler; the loop ends at its next turn.
  TestViewerSession(const TestViewerOptions& options, const std::atomic<bool>& stop);

  // True when the run reached its end condition ("result":"ok").
  bool Run();
  std::string ReportGet() const;

 private:
  using Clock = std::chrono::steady_clock;

  bool Connect_();
  void Loop_();
  // Null when a whole message was taken, else why not.
  const char* MessageReceive_();
  void FrameReceived_(const SmplHeader& header, const std::vector<uint8_t>& payload);
  void TimersRun_(Clock::time_point now);
  bool Send_(const SmplHeader& header);
  bool EndReached_(Clock::time_point now) const;
  int64_t MsSince_(Clock::time_point from) const;

  const TestViewerOptions& m_Options;
  const std::atomic<bool>& m_Stop;
  ViewerConnection m_Connection;
  ViewerPicture m_Picture;
  Clock::time_point m_Start;
  Clock::time_point m_Identified;
  Clock::time_point m_LastMessage;
  Clock::time_point m_LastFrame;
  Clock::time_point m_NextPing;
  Clock::time_point m_AckStopped;

  std::string m_Result = "error";
  std::string m_Discovery = "null";
  bool m_Connected = false;
  bool m_Encrypted = false;
  bool m_Done = false;
  bool m_InputSent = false;
  bool m_Acknowledging = true;
  int64_t m_Settings = 0;
  int64_t m_PingsReceived = 0;
  int64_t m_PingsSent = 0;
  int64_t m_Frames = 0;
  int64_t m_FrameBytes = 0;
  int64_t m_Pictures = 0;
  int64_t m_DecodeFailures = 0;
  int64_t m_FullUpdates = 0;
  int64_t m_PartialUpdates = 0;
  int64_t m_AcksSent = 0;
  int64_t m_AcksHeld = 0;
  int64_t m_AcksHeldMax = 0;
  int64_t m_FramesWhileAckStopped = 0;
  int64_t m_FrameGapMaxMs = 0;
  int64_t m_InputMessagesSent = 0;
  int64_t m_OtherMessages = 0;
  uint32_t m_Encoding = 0;
  uint32_t m_FragmentCount = 0;
  std::vector<uint32_t> m_Errors;
  std::vector<std::pair<uint32_t, uint32_t>> m_Visibility;
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> m_Rects;
  std::string m_PngSaved;
};
