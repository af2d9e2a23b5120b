#pragma once
// A viewer for end-to-end tests: connects (plain or TLS), identifies, then
// reads server messages on the test's thread, rebuilds the picture from the
// frame messages and acknowledges them (unless told to hold back).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ViewerConnection.h"
#include "ViewerIdentification.h"
#include "ViewerPicture.h"

struct E2EFrameMessage {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t width = 0, height = 0;  // of the whole picture
  uint32_t encoding = 0;
  uint32_t quality = 0;
  bool frameStart = false;  // the first fragment message of a frame
  std::chrono::steady_clock::time_point received;
  size_t payloadSize = 0;
  bool applied = false;
  bool Covers(uint32_t w, uint32_t h) const {
    return left <= 0 && top <= 0 && right >= int32_t(w) && bottom >= int32_t(h);
  }
};

// Input messages as a viewer sends them.
SmplHeader E2EMouseMessage(int32_t dx, int32_t dy, uint32_t flags);
SmplHeader E2EUnicodeKeyMessage(char16_t character);

class E2EViewer {
 public:
  explicit E2EViewer(const std::u16string& deviceId, int16_t compressionType = 3, uint32_t width = 1280,
                     uint32_t height = 720);

  // Connects to loopback, optionally with TLS, and sends the identification.
  bool Connect(uint16_t port, const std::string* password = nullptr);
  // Reads and handles messages until the condition holds (checked after each
  // message) or the limit passes; false on time-out or a closed connection.
  bool ReceiveUntil(const std::function<bool()>& condition, int limitMs = 30000);
  // Handles messages until the time has passed; false when the connection
  // ended first.
  bool ReceiveFor(int durationMs);
  // Reads until the server closes the connection (messages are handled).
  bool WaitClosed(int limitMs = 30000);
  bool Send(const SmplHeader& header);
  // Acknowledges the frames held back since acknowledging stopped.
  void AcknowledgeResume();

  ViewerIdentification m_Identification;
  ViewerConnection m_Connection;
  ViewerPicture m_Picture;
  std::vector<E2EFrameMessage> m_Frames;
  std::vector<uint32_t> m_Errors;  // reasons of error messages
  bool m_Acknowledging = true;
  int m_AcksHeld = 0;
  // Off: frames are read and acknowledged but not decoded into m_Picture (a
  // test that measures the server's memory in the same process).
  bool m_Rebuilding = true;
  // Frames whose first message arrived at or after the message index.
  size_t FramesSince(size_t message) const;

 private:
  bool MessageHandle_(int limitMs);
  uint32_t m_FragmentsLeft = 0;  // of the frame being received
};
