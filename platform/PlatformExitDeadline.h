#pragma once
// A bound on an orderly end: once armed, the process ends with the status at
// the deadline unless it has ended before, without running destructors (a
// thread stuck on what the process lost would otherwise hold it for good).
#include <cstdint>

namespace platform {

// Only the first call arms it.
void ExitDeadlineArm(uint32_t milliseconds, int status);

}  // namespace platform
