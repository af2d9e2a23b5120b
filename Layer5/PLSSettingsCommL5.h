/*
 * Answers the layer-5 settings interface with fixed numbers, so no call here reads or stores any
 * state.
 */
#pragma once
// The layer-5 constants of this system; one process-wide instance.
#include "ItsviewCommL5NativeSettings.h"

class PLSSettingsCommL5 : public ItsviewCommL5NativeSettings {
 public:
  static PLSSettingsCommL5& Instance();

  void ReservedA() override {}
  void ReservedB() override {}
  int32_t FlowControlWindowGet() override { return 2; }
  void ReservedC() override {}
  int32_t FlowControlTimeoutGet() override { return 3000; }
  void ReservedD() override {}
  int32_t PingIntervalGet() override { return 10000; }
  void ReservedE() override {}
  int32_t ConnectionTimerPeriodGet() override { return 15000; }
  void ReservedF() override {}
  // Three times ConnectionTimerPeriodGet (3 x 15000) and more than four times PingIntervalGet
  // (10000).
  int32_t ConnectionTimeoutGet() override { return 45000; }
  ClockMsGet ConnectionClockGet() override { return nullptr; }
};
