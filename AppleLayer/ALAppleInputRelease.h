#pragma once
// Releases what a virtual input device left held when it is unplugged (its
// viewer left mid-gesture): keys, buttons, drags, pen contact and proximity,
// and resets the gesture machines and their timers.
#include <cstdint>

void ALAppleInputDeviceUnplugRelease(int32_t deviceType);
