/*
 * Filters layer 4 trace lines by a level mask and passes them to a sink; mask and sink are
 * process-wide atomics, so threads may trace while they are set.
 */
#include "L4UtilDebug.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include "ItsviewCommConnectorL4.h"

namespace {
std::atomic<uint64_t> g_L4DebugMask{0};
std::atomic<PLTraceSink> g_L4DebugSink{nullptr};
}  // namespace

void L4UtilDebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((level & g_L4DebugMask.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"L4", PLTraceIdForm::ThreadHandle, g_L4DebugSink.load(), false, format, args);
  va_end(args);
}

void L4UtilDebugLevelSet(uint64_t mask, PLTraceSink sink) {
  g_L4DebugMask.store(mask);
  g_L4DebugSink.store(sink);
}

bool L4UtilTraceOnFailure(bool succeeded, const wchar_t* format) {
  // errno is the single format argument, so the format needs exactly one int conversion.
  if (!succeeded) L4UtilDebugTrace(L4_TRACE_ERROR, format, errno);
  return succeeded;
}

void tsviewCommL4DebugLevelSet(uint32_t mask, PLTraceSink sink) { L4UtilDebugLevelSet(mask, sink); }
