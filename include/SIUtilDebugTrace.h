#pragma once
// The server interface's trace family: tag "SI", lines "SI [pid:tid]:text".
#include <cstdint>

#include "PLTrace.h"

// Level bits of the family. The mask is the build's, failures only unless a
// build raises it, so the detail levels print only there.
constexpr uint32_t SI_TRACE_FAILURE = 1;
constexpr uint32_t SI_TRACE_DISPLAYS = 8;
constexpr uint32_t SI_TRACE_OPERATION = 16;
constexpr uint32_t SI_TRACE_SETTINGS = 32;
constexpr uint32_t SI_TRACE_ALWAYS = 0xFFFFFFFF;

void SIUtilDebugTrace(uint32_t level, const wchar_t* format, ...);
// Tests raise the mask to read the detail lines; the mask it replaced.
uint32_t SIUtilDebugMaskSet(uint32_t mask);
