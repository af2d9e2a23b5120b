#pragma once
// Engine tracing (SE and SI families), settings access and small utilities.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PLTrace.h"
#include "SEUtilDebugTrace.h"
#include "SIUtilDebugTrace.h"

// Loads the preferences file and reads the eight debug levels; a missing key
// leaves its output as the caller set it.
void SISettingsDebugLevelsGet(uint32_t& api, uint32_t& srv, uint32_t& cua, uint32_t& cui, uint32_t& cne,
                              uint32_t& cse, uint32_t& img, uint32_t& pls, PLTraceSink sink);

class PLSSettingsServerGlobal {
 public:
  static uint32_t ConnectionLossDelayGet();
  static void ConnectionLossDelaySet(uint32_t value);
  static uint32_t ConnectionCloseDelayGet();
  static void ConnectionCloseDelaySet(uint32_t value);
};

// Settings hooks with fixed answers in this system.
void SettingsLoad();
bool VideoWallEnabledGet();
uint32_t FrameQuietTimeGet();
void FrameQuietTimeStore(uint32_t value);
bool DisplayKeepExistingGet();
void SettingsStartHook();

std::string SEUtilWideToUtf8(const wchar_t* text);
bool SEUtilStringEqualNoCase(const wchar_t* a, size_t lengthA, const wchar_t* b, size_t lengthB);
// Steady clock in milliseconds cut to 32 bits; subtract in unsigned 32-bit.
uint32_t SEUtilSteadyClockMsGet();
