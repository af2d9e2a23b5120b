/*
 * Turns the steps of a touch gesture into posted mouse, scroll, drag, zoom and keyboard events.
 * The handlers keep no state of their own: everything they post comes from the event data, the
 * cursor position or the two front-ends. IsAbsolute decides, where a handler looks at it, which
 * front-end's long-press timer is used and where a click lands. Scrolling and zooming are sent in
 * phases, where a state entry handler opens with 1, the Changed action repeats 2 and the Ended
 * action closes with 4, so each opening needs its matching end.
 */
#include "ALFstmInputTouchEvents.h"

#include "ALAppleInputKeyboard.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ALAppleInputUtil.h"
#include "ALUtilDebugTrace.h"

namespace {

void Trace(const wchar_t* line) { ALUtilDebugTrace(AL_TRACE_GESTURE, line); }

// Points has a fixed size, so index 0 exists even when CountPoints is 0; the result is then
// whatever the sender left there, 0;0 by default.
const ALFstmInputTouchPoint& Primary(const ALFstmInputTouchEventData& data) { return data.Points[0]; }

// The touch point on a touchscreen, the cursor on a touchpad.
ALFstmInputTouchPoint ClickPoint(const ALFstmInputTouchEventData& data) {
  if (data.IsAbsolute) return Primary(data);
  const platform::InputPoint cursor = ALAppleInputUtil::CursorLocationGet();
  return {cursor.x, cursor.y};
}

}  // namespace

// Stops the timer of the front-end the event came from, so that a long press cannot fire for a
// gesture that is already over.
void ALFstmEvent_State00_OnStateEntry(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State00_OnStateEntry\n");
  if (data.IsAbsolute)
    ALAppleInputTouchAbsolute::LongPressTimerCancel();
  else
    ALAppleInputTouchRelative::LongPressTimerCancel();
}

void ALFstmEvent_State01_OnStateEntry(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State01_OnStateEntry\n");
  if (data.IsAbsolute)
    ALAppleInputTouchAbsolute::LongPressTimerStart();
  else
    ALAppleInputTouchRelative::LongPressTimerStart();
}

void ALFstmEvent_State02_OnStateEntry(const ALFstmInputTouchEventData&) {
  Trace(L"ALFstmEvent_State02_OnStateEntry\n");
}

void ALFstmEvent_State03_OnStateEntry(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State03_OnStateEntry kIOHIDEventPhaseBegan\n");
  ALAppleInputTouchAbsolute::LongPressTimerCancel();
  // The movement that started the scroll travels with the opening phase, so the first delta is not
  // lost.
  ALAppleInputUtil::ScrollEventPost(data.DeltaX, data.DeltaY, 1, Primary(data).X, Primary(data).Y);
}

void ALFstmEvent_State04_OnStateEntry(const ALFstmInputTouchEventData&) {
  Trace(L"ALFstmEvent_State04_OnStateEntry\n");
}

void ALFstmEvent_State05_OnStateEntry(const ALFstmInputTouchEventData&) {
  Trace(L"ALFstmEvent_State05_OnStateEntry\n");
  ALAppleInputTouchRelative::LongPressTimerCancel();
}

void ALFstmEvent_State06_OnStateEntry(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State06_OnStateEntry\n");
  if (data.IsAbsolute) ALAppleInputTouchAbsolute::LongPressTimerCancel();
}

void ALFstmEvent_State07_OnStateEntry(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State07_OnStateEntry\n");
  // PinchReset gets the current points before the zoom opens. The opening carries 0.0, because
  // real amounts come from PinchDeltaGet in OnPinchChanged.
  ALAppleInputTouchAbsolute::PinchReset(data, false);
  ALAppleInputUtil::ZoomEventPost(1, 0.0);
}

// A touchscreen tap posts one click at the touch point every time. A touchpad tap posts from here
// only when the relative front-end reports a double click, and then with 2 at the cursor; a single
// touchpad tap posts nothing here.
void ALFstmEvent_State01_OnLeftClick(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State01_OnLeftClick\n");
  if (data.IsAbsolute) {
    ALAppleInputUtil::ClickEventPost(1, Primary(data).X, Primary(data).Y);
  } else if (ALAppleInputTouchRelative::IsDoubleClick()) {
    const ALFstmInputTouchPoint at = ClickPoint(data);
    ALAppleInputUtil::ClickEventPost(2, at.X, at.Y);
  }
}

void ALFstmEvent_State02_OnRightClick(const ALFstmInputTouchEventData& data) {
  // The trace shows the raw touch point, which on a touchpad differs from the cursor position that
  // is clicked below.
  ALUtilDebugTrace(AL_TRACE_GESTURE, L"ALFstmEvent_State02_OnRightClick %f:%f\n", Primary(data).X, Primary(data).Y);
  const ALFstmInputTouchPoint at = ClickPoint(data);
  ALAppleInputUtil::RightClickEventPost(at.X, at.Y);
}

void ALFstmEvent_State03_OnScrollChanged(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State03_OnScrollChanged kIOHIDEventPhaseChanged\n");
  ALAppleInputUtil::ScrollEventPost(data.DeltaX, data.DeltaY, 2, Primary(data).X, Primary(data).Y);
}

// The last delta is still sent with the closing phase, so a caller with no movement left to report
// should pass zero deltas.
void ALFstmEvent_State03_OnScrollEnded(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State03_OnScrollEnded kIOHIDEventPhaseEnded\n");
  ALAppleInputUtil::ScrollEventPost(data.DeltaX, data.DeltaY, 4, Primary(data).X, Primary(data).Y);
}

void ALFstmEvent_State04_OnDragChanged(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State04_OnDragChanged\n");
  ALAppleInputUtil::DragEventPost(Primary(data).X, Primary(data).Y);
}

void ALFstmEvent_State04_OnDragEnded(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State04_OnDragEnded\n");
  // ClickPoint is used instead of the primary point, so a touchpad drag is released where the
  // cursor stands.
  const ALFstmInputTouchPoint at = ClickPoint(data);
  ALAppleInputUtil::DragEndEventPost(at.X, at.Y);
}

void ALFstmEvent_State05_OnMoveChanged(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State05_OnMoveChanged\n");
  ALAppleInputUtil::MoveEventPost(data.DeltaX, data.DeltaY, Primary(data).X, Primary(data).Y);
}

// Moving holds no button and opens no phase, so there is nothing to close.
void ALFstmEvent_State05_OnMoveEnded(const ALFstmInputTouchEventData&) { Trace(L"ALFstmEvent_State05_OnMoveEnded\n"); }

// CountPoints must be the number of fingers that made the tap, not the number still down after the
// lift. Two fingers undo and three redo; any other count, such as four, is ignored.
void ALFstmEvent_State0607_OnMultiTap(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State0607_OnMultiTap\n");
  if (data.CountPoints == 2)
    ALAppleInputKeyboard::UndoEventPost();
  else if (data.CountPoints == 3)
    ALAppleInputKeyboard::RedoEventPost();
}

void ALFstmEvent_State07_OnPinchChanged(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State07_OnPinchChanged\n");
  ALAppleInputUtil::ZoomEventPost(2, ALAppleInputTouchAbsolute::PinchDeltaGet(data));
}

void ALFstmEvent_State07_OnPinchEnded(const ALFstmInputTouchEventData& data) {
  Trace(L"ALFstmEvent_State07_OnPinchEnded\n");
  // The closing phase goes out before the pinch data is reset, mirroring the entry handler, which
  // resets first and then opens.
  ALAppleInputUtil::ZoomEventPost(4, 0.0);
  ALAppleInputTouchAbsolute::PinchReset(data, true);
}
