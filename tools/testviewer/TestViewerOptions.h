#pragma once
// Command line of the test viewer.
#include <cstdint>
#include <string>
#include <vector>

#include "SmplHeader.h"
#include "ViewerConnection.h"
#include "ViewerIdentification.h"

struct TestViewerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 28252;
  bool discover = false;
  bool discoverOnly = false;
  std::string discoverAddress;  // empty: the host
  bool tls = false;
  std::string password;
  std::string pskSuffix = VIEWER_PRE_SHARED_KEY_SUFFIX;
  ViewerIdentification identification;
  int64_t frames = -1;        // stop after this many frame messages; -1: no limit
  int64_t durationMs = -1;    // stop this long after identification; -1: no limit
  int timeoutMs = 10000;      // longest single wait
  int64_t ackStopAfter = -1;  // acknowledge only this many frame messages; -1: all
  int64_t ackResumeAfterMs = -1;
  int pingIntervalMs = 5000;  // viewer-active pings; 0: none
  int64_t inputAfterFrames = 1;
  std::vector<SmplHeader> input;  // sent in order
  std::string png;
  std::string pngEach;
  bool help = false;
};

// False with a message in error when the command line is not understood.
bool TestViewerOptionsParse(int argc, char** argv, TestViewerOptions& options, std::string& error);
const char* TestViewerUsageGet();
