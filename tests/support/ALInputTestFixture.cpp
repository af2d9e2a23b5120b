/*
 * Swaps the process-wide injector, dispatcher and display list for test doubles around each test.
 * The input layer's own state is reset on both sides, while the doubles are in place, so nothing a
 * reset posts reaches a real server.
 */
#include "ALInputTestFixture.h"

#include "ALAppleInputKeyboard.h"
#include "ALAppleInputMouse.h"
#include "ALAppleInputPen.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ALAppleInputUtil.h"
#include "ALUtilDebugTrace.h"
#include "InputTestDisplays.h"
#include "PlatformDisplayList.h"
#include "PlatformInputInjector.h"

void ALInputTestFixture::InputStateReset() {
  ALAppleInputKeyboard::StateReset();
  ALAppleInputMouse::ButtonsRelease();
  ALAppleInputPen::Release();
  ALAppleInputTouchAbsolute::Reset();
  ALAppleInputTouchRelative::Reset();
  ALAppleInputUtil::DragEndEventPost(0, 0);
}

void ALInputTestFixture::SetUp() {
  platform::InputInjectorSet(&m_Recorder);
  platform::DispatcherSet(&m_Clock);
  InputTestDisplaysSet();
  ALUtilDebugLevelSet(0xFFFFFFFF, nullptr);
  InputStateReset();
  // The reset may itself post releases, so recorder and log are emptied after it and a test sees
  // only its own events.
  m_Recorder.Clear();
  m_Log = LogCapture();
}

void ALInputTestFixture::TearDown() {
  // Has to come before the recorder and the virtual clock are uninstalled below.
  InputStateReset();
  ALUtilDebugLevelSet(0, nullptr);
  platform::ActiveDisplaysProviderSet({});
  platform::DispatcherSet(nullptr);
  platform::InputInjectorSet(nullptr);
}

std::vector<platform::InputEventType> ALInputTestFixture::PostedTypes() const {
  std::vector<platform::InputEventType> types;
  for (const auto& posted : m_Recorder.Events()) types.push_back(posted.event.type);
  return types;
}
