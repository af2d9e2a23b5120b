#pragma once
// Layer-4 trace family (tag "L4").
#include <cstdint>

#include "PLTrace.h"

// Levels used by layer 4.
constexpr uint32_t L4_TRACE_ERROR = 1;
constexpr uint32_t L4_TRACE_CONNECTOR = 2;
constexpr uint32_t L4_TRACE_THREAD = 8;
constexpr uint32_t L4_TRACE_DETAIL = 16;
constexpr uint32_t L4_TRACE_DISCOVERY = 32;

void L4UtilDebugTrace(uint32_t level, const wchar_t* format, ...);
void L4UtilDebugLevelSet(uint64_t mask, PLTraceSink sink);
// When the call failed, traces format (one %d for errno) at the failure level.
// Returns succeeded.
bool L4UtilTraceOnFailure(bool succeeded, const wchar_t* format);
