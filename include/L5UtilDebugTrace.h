#pragma once
// The layer-5 trace family: tag "L5", lines "L5 [pid:tid]:text".
#include <cstdint>

#include "PLTrace.h"

// Level bits used across layer 5.
constexpr uint32_t L5_TRACE_FAILURE = 1;
constexpr uint32_t L5_TRACE_TRANSMITTER = 2;
constexpr uint32_t L5_TRACE_IDENTIFICATION = 4;
constexpr uint32_t L5_TRACE_TIMER = 8;
constexpr uint32_t L5_TRACE_OPERATION = 16;
constexpr uint32_t L5_TRACE_MESSAGE = 32;
constexpr uint32_t L5_TRACE_HEADER = 128;

// Prints when level and mask share a bit. With a callback set, the callback
// receives the line instead of the system log.
void L5UtilDebugTrace(uint32_t level, const wchar_t* format, ...);
void L5UtilDebugLevelSet(uint32_t mask, PLTraceSink callback);
extern "C" void tsviewCommL5DebugLevelSet(uint32_t mask, PLTraceSink callback);
