#pragma once
// Small arithmetic shared by the touch front-ends.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ALFstmInputTouch.h"

inline double ALInputTouchDistance(const ALFstmInputTouchPoint& a, const ALFstmInputTouchPoint& b) {
  return std::hypot(a.X - b.X, a.Y - b.Y);
}

// Rounds half away from zero.
inline int32_t ALInputTouchRound(double value) {
  return static_cast<int32_t>(std::clamp(value + (value < 0 ? -0.5 : 0.5), -2147483648.0, 2147483647.0));
}

// value / extent, 0 when negative, at most 1.
inline double ALInputTouchNormalize(double value, double extent) {
  const double normalized = value / extent;
  return normalized < 0 ? 0.0 : std::min(normalized, 1.0);
}
