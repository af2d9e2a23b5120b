#pragma once
// The server engine's trace family: tag "SE", lines "SE [pid:tid]:text".
#include <cstdint>

#include "PLTrace.h"

// Level bits used across the engine; a compound level prints when any of its
// bits is set.
constexpr uint64_t SE_TRACE_FAILURE = 1;
constexpr uint64_t SE_TRACE_COMMAND = 2;  // main-loop commands
constexpr uint64_t SE_TRACE_THREAD = 4;   // thread start and end
constexpr uint64_t SE_TRACE_MONITOR = 8;  // a display monitor's progress
constexpr uint64_t SE_TRACE_DETAIL = 16;  // sections, service lists, pipelines' sections
constexpr uint64_t SE_TRACE_FRAME_COMMAND = 32;
constexpr uint64_t SE_TRACE_PIPELINE = 64;
constexpr uint64_t SE_TRACE_CODEC = 128;
constexpr uint64_t SE_TRACE_REGIONS = 256;
constexpr uint64_t SE_TRACE_DEVICE = 1024;  // virtual input devices
constexpr uint64_t SE_TRACE_EXPIRY = 4096;
constexpr uint64_t SE_TRACE_PER_FRAME = 8192;  // per frame or per touch contact
constexpr uint64_t SE_TRACE_ALWAYS = 0xFFFFFFFF;

void SEUtilDebugTrace(uint64_t level, const wchar_t* format, ...);
void SEUtilDebugLevelSet(uint32_t serverMask, uint32_t apiLevel, PLTraceSink sink);
uint32_t SEUtilDebugLevelApiGet();
PLTraceSink SEUtilDebugSinkGet();
uint64_t SEUtilDebugLevelGet();
