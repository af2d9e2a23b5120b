#pragma once
// Trace families of the platform library (PL, SLI, LD), the common sink and
// the line pattern every wide trace family of the system follows.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {
class LogChannel;
}

using PLTraceSink = void (*)(const wchar_t* line);

constexpr size_t PL_TRACE_LINE_CHARS = 4096;

extern std::atomic<uint32_t> PLDebugLevel;      // PL family mask, 0 at load
extern std::atomic<uint32_t> DebugLevelSLI;     // SLI family mask, 0 at load
extern std::atomic<PLTraceSink> g_pfnDbgtraceCbSLI;
extern std::atomic<uint32_t> DebugLevel;        // LD family mask, 1 at load

void OutputDebugStringW(const wchar_t* text);

class PLULogger {
 public:
  static platform::LogChannel* getChannel(const char* category);
};

// How a wide family prints the thread in its prefix: "[%04d:%04d]" with the
// thread id (PL, L5) or "[%04d:%s]" with the pthread handle (SLI, SE, SI, AL, L4).
enum class PLTraceIdForm { ThreadIdNumber, ThreadHandle };

// Builds "<tag> [pid:tid]:<message>" in a 4096-character buffer (longer text is
// cut) and hands it on: with no sink to OutputDebugStringW; with a sink, to the
// sink when sinkReceivesLine, else the line is dropped. The caller has already
// tested its mask.
void PLTraceWriteV(const wchar_t* tag, PLTraceIdForm form, PLTraceSink sink, bool sinkReceivesLine,
                   const wchar_t* format, va_list args);

// PL level bits.
constexpr uint32_t PL_TRACE_FAILURE = 1;
constexpr uint32_t PL_TRACE_THREAD = 4;
constexpr uint32_t PL_TRACE_SETTINGS = 8;
constexpr uint32_t PL_TRACE_ALWAYS = 0xFFFFFFFF;

void PLADebugTrace(uint32_t level, const wchar_t* format, ...);
void PLADbgLevelSet(uint32_t mask);
extern "C" void tsviewPSDebugLevelSet(uint32_t mask);

// SLI level bits.
constexpr uint32_t SLI_TRACE_FAILURE = 1;
constexpr uint32_t SLI_TRACE_ENCODE = 2;

void SLIUtilDebugTrace(uint32_t level, const wchar_t* format, ...);
void SLIUtilDebugLevelSet(uint32_t mask, PLTraceSink sink);

// LD family: narrow printf-style format (object placeholders are passed as %s).
void UtilDebugTrace(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void UtilDebugLevelSet(uint32_t mask);

// LD level bits.
constexpr uint32_t LD_ERROR = 1;
constexpr uint32_t LD_INFO = 2;
constexpr uint32_t LD_DISPLAY_MONITOR = 4;
constexpr uint32_t LD_ENCODER_JPEG = 8;
constexpr uint32_t LD_ENCODER_H264 = 16;
constexpr uint32_t LD_DEBUG = 32;
