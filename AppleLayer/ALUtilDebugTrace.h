#pragma once
// Trace family of the virtual display and input layer ("AL").
#include <cstdint>

#include "PLTrace.h"

// Level bits of the family.
constexpr uint32_t AL_TRACE_FAILURE = 1;
constexpr uint32_t AL_TRACE_MONITOR_START_STOP = 2;
constexpr uint32_t AL_TRACE_MONITOR_NOTIFICATION = 4;
constexpr uint32_t AL_TRACE_MONITOR_WAIT = 5;
constexpr uint32_t AL_TRACE_MONITOR_ENTRY_EXIT = 6;
constexpr uint32_t AL_TRACE_GEOMETRY = 16;
constexpr uint32_t AL_TRACE_DESKTOP_ADJUSTED = 17;
constexpr uint32_t AL_TRACE_GESTURE = 128;

// Stores the mask and the sink (a set sink means lines are not written).
void ALUtilDebugLevelSet(uint32_t mask, PLTraceSink sink);
// Writes one line when the level and the mask share a bit.
void ALUtilDebugTrace(uint32_t level, const wchar_t* format, ...);
