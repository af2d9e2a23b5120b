#pragma once
// Size of a private X screen (tests, and the run command when no DISPLAY is
// set): the main display plus room for eight viewer monitors of the largest
// common viewer size, a 2732 x 2732 slot that takes a 12.9-inch tablet in
// either orientation. Xvfb cannot grow its screen later.

namespace platform {

constexpr int kDesktopMainDisplayWidth = 1920;
constexpr int kDesktopMainDisplayHeight = 1080;
constexpr int kDesktopMonitorSlots = 8;
constexpr int kDesktopMonitorSlotSize = 2732;
constexpr int kDesktopScreenWidth = kDesktopMainDisplayWidth + kDesktopMonitorSlots * kDesktopMonitorSlotSize;
constexpr int kDesktopScreenHeight = kDesktopMonitorSlotSize;
static_assert(kDesktopScreenWidth <= 32767 && kDesktopScreenHeight <= 32767, "X screens end at 32767 pixels");

}  // namespace platform
