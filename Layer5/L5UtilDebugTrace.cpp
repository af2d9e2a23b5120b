/*
 * Writes layer-5 trace messages to a process-wide callback, letting a message through only if its
 * level shares a bit with the process-wide mask. The mask starts at 0, so nothing is written until
 * a setter turns bits on.
 */
#include "L5UtilDebugTrace.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<uint32_t> g_L5DebugLevel{0};
std::atomic<PLTraceSink> g_L5DebugCallback{nullptr};

}  // namespace

void L5UtilDebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((level & g_L5DebugLevel.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"L5", PLTraceIdForm::ThreadIdNumber, g_L5DebugCallback.load(), true, format, args);
  va_end(args);
}

void L5UtilDebugLevelSet(uint32_t mask, PLTraceSink callback) {
  g_L5DebugCallback.store(callback);
  g_L5DebugLevel.store(mask, std::memory_order_relaxed);
}

extern "C" void tsviewCommL5DebugLevelSet(uint32_t mask, PLTraceSink callback) {
  L5UtilDebugLevelSet(mask, callback);
}
