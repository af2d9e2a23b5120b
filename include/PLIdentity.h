#pragma once
#include <cstdint>

// Kernel thread id of the calling thread.
uint64_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();
