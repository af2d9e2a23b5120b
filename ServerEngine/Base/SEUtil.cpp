/*
 * Gathers the server's helpers: two trace channels, settings access, and text and clock functions.
 * Each channel, SE and SI, has its own mask and sink in process-wide atomics, and a message passes
 * if its level shares a bit with the mask. The settings come from the PLUPList store, with a
 * default where a value is missing, or are fixed answers.
 */
#include "SEUtil.h"

#include <atomic>
#include <chrono>
#include <cwctype>

#include "PLUPList.h"
#include "PLUtf.h"

namespace {

std::atomic<uint64_t> g_SeMask{0};
std::atomic<uint32_t> g_ApiLevel{0};
std::atomic<PLTraceSink> g_SeSink{nullptr};
// Unlike the SE mask this does not start at a literal 0; messages it lets through before
// SISettingsDebugLevelsGet stores a sink are passed on with a null one.
std::atomic<uint32_t> g_SiMask{TESSAVIEW_SI_TRACE_MASK};
std::atomic<PLTraceSink> g_SiSink{nullptr};

}  // namespace

void SEUtilDebugTrace(uint64_t level, const wchar_t* format, ...) {
  if ((g_SeMask.load(std::memory_order_relaxed) & level) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"SE", PLTraceIdForm::ThreadHandle, g_SeSink.load(), false, format, args);
  va_end(args);
}

// These are separate stores, so a trace running meanwhile can pair the new mask with the old sink.
// The API level filters nothing here and is only kept for SEUtilDebugLevelApiGet.
void SEUtilDebugLevelSet(uint32_t serverMask, uint32_t apiLevel, PLTraceSink sink) {
  g_SeMask.store(serverMask, std::memory_order_relaxed);
  g_ApiLevel.store(apiLevel, std::memory_order_relaxed);
  g_SeSink.store(sink);
}

uint32_t SEUtilDebugLevelApiGet() { return g_ApiLevel.load(std::memory_order_relaxed); }
PLTraceSink SEUtilDebugSinkGet() { return g_SeSink.load(); }
uint64_t SEUtilDebugLevelGet() { return g_SeMask.load(std::memory_order_relaxed); }

void SIUtilDebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((g_SiMask.load(std::memory_order_relaxed) & level) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"SI", PLTraceIdForm::ThreadHandle, g_SiSink.load(), false, format, args);
  va_end(args);
}

// Returns the previous mask, so a caller can restore it later.
uint32_t SIUtilDebugMaskSet(uint32_t mask) { return g_SiMask.exchange(mask, std::memory_order_relaxed); }

// Hands the stored levels to the caller without applying them; the SI mask stays as it was and
// only the SI sink changes. The look-up results are not checked, so a missing key goes unreported.
void SISettingsDebugLevelsGet(uint32_t& api, uint32_t& srv, uint32_t& cua, uint32_t& cui, uint32_t& cne,
                              uint32_t& cse, uint32_t& img, uint32_t& pls, PLTraceSink sink) {
  PLUPList& store = PLUPList::GetInstance();
  store.Load();
  store.UIntGet(L"DebugLevelAPI", api);
  store.UIntGet(L"DebugLevelSRV", srv);
  store.UIntGet(L"DebugLevelCUA", cua);
  store.UIntGet(L"DebugLevelCUI", cui);
  store.UIntGet(L"DebugLevelCNE", cne);
  store.UIntGet(L"DebugLevelCSE", cse);
  store.UIntGet(L"DebugLevelIMG", img);
  store.UIntGet(L"DebugLevelPLS", pls);
  g_SiSink.store(sink);
}

// The default of 45000 stands in only for a missing value; a stored 0 is returned as 0.
uint32_t PLSSettingsServerGlobal::ConnectionLossDelayGet() {
  uint32_t value = 0;
  if (!PLUPList::GetInstance().UIntGet(L"ConnectionLossDelayMS", value)) {
    PLADebugTrace(PL_TRACE_SETTINGS,
                  L"PLSSettingsServerGlobal::ConnectionLossDelayGet failed! PLSRegistryValueGet %s\n",
                  "ConnectionLossDelayMS");
    return 45000;
  }
  return value;
}

void PLSSettingsServerGlobal::ConnectionLossDelaySet(uint32_t value) {
  if (!PLUPList::GetInstance().UIntSet(L"ConnectionLossDelayMS", value))
    PLADebugTrace(PL_TRACE_FAILURE, L"PLSSettingsServerGlobal::ConnectionLossDelaySet PLSRegistryValueSet failed!\n");
}

// A missing value and a stored 0 both give 0; only the trace tells them apart.
uint32_t PLSSettingsServerGlobal::ConnectionCloseDelayGet() {
  uint32_t value = 0;
  if (!PLUPList::GetInstance().UIntGet(L"ConnectionCloseDelay", value)) {
    PLADebugTrace(PL_TRACE_SETTINGS,
                  L"PLSSettingsServerGlobal::ConnectionCloseDelayGet failed! PLSRegistryValueGet %s\n",
                  "ConnectionCloseDelay");
    return 0;
  }
  return value;
}

void PLSSettingsServerGlobal::ConnectionCloseDelaySet(uint32_t value) {
  if (!PLUPList::GetInstance().UIntSet(L"ConnectionCloseDelay", value))
    PLADebugTrace(PL_TRACE_FAILURE, L"PLSSettingsServerGlobal::ConnectionCloseDelaySet PLSRegistryValueSet failed!\n");
}

void SettingsLoad() { PLUPList::GetInstance().Load(); }
bool VideoWallEnabledGet() { return false; }
uint32_t FrameQuietTimeGet() { return 0; }
// Discards the value, so FrameQuietTimeGet still answers 0 afterwards.
void FrameQuietTimeStore(uint32_t) {}
bool DisplayKeepExistingGet() { return false; }
void SettingsStartHook() {}

// Null gives an empty string.
std::string SEUtilWideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  // Code points past the Unicode range have no UTF-8 form; they are skipped.
  std::wstring valid;
  // Surrogate values are dropped too, so 'A', 0xD800, 'B' becomes "AB".
  for (const wchar_t* p = text; *p; ++p)
    if (static_cast<uint32_t>(*p) <= 0x10FFFF && !(*p >= 0xD800 && *p <= 0xDFFF)) valid += *p;
  PLUtilWideToUtf8(valid.c_str(), out);
  return out;
}

// Takes explicit lengths, so the texts need no terminator, and two empty ones are equal. Letters
// are folded one by one by the current C locale.
bool SEUtilStringEqualNoCase(const wchar_t* a, size_t lengthA, const wchar_t* b, size_t lengthB) {
  if (lengthA != lengthB) return false;
  for (size_t i = 0; i < lengthA; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// The count is cut to 32 bits and wraps after about 49.7 days, so compare times by unsigned
// subtraction: from 4294967000 to 200 is 496 ms.
uint32_t SEUtilSteadyClockMsGet() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
