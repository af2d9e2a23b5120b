#pragma once
// libx264 backend of the compression-session stand-in.
#include "PlatformH264Session.h"

struct x264_param_t;

namespace platform {

struct X264Settings {
  bool speedOverQuality = true;
  bool cabac = true;
  int maxKeyFrameInterval = 0;            // frames, 0 = no limit
  double maxKeyFrameIntervalSeconds = 0;  // 0 = no limit
  int averageBitRate = 0;                 // bits per second, 0 = constant quality
  double expectedFrameRate = 0;
  double quality = 0.5;
  int maxSliceBytes = 0;
  bool allowOpenGop = false;
  // Sliced threads within a frame: measured at about half the latency of one
  // thread for a 1920 x 1080 frame, and latency paces the stream.
  int threads = 4;
};

// Applies the compression properties; false (settings unchanged) when a key
// is unknown or a value cannot be honoured.
bool X264SettingsFromProperties(const Dictionary& properties, X264Settings& settings);
// The encoder parameters of a session of that size.
bool X264ParamFill(const X264Settings& settings, uint32_t width, uint32_t height, x264_param_t* param);

IH264SessionFactory& X264SessionFactory();


}  // namespace platform
