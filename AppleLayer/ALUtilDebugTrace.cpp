/*
 * Drops a trace line unless its level shares a bit with the stored mask, then passes it and the
 * stored sink to the shared writer; the initial mask 0 drops everything.
 */
#include "ALUtilDebugTrace.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<uint32_t> g_DebugLevelAL{0};
std::atomic<PLTraceSink> g_pfnDbgtraceCbAL{nullptr};

}  // namespace

void ALUtilDebugLevelSet(uint32_t mask, PLTraceSink sink) {
  g_DebugLevelAL.store(mask, std::memory_order_relaxed);
  g_pfnDbgtraceCbAL.store(sink);
}

void ALUtilDebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((level & g_DebugLevelAL.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"AL", PLTraceIdForm::ThreadHandle, g_pfnDbgtraceCbAL.load(), false, format, args);
  va_end(args);
}
