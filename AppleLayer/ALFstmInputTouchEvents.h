/*
 * Declares free functions that share the ALFstmInputTouchHandler signature, so each can be stored
 * as a state's entry handler or as the action of a table cell. They receive the event data by
 * const reference and report nothing back, so a failed post cannot influence the state machine.
 */
#pragma once
// Entry handlers and actions of the touch gesture state machine.
#include "ALFstmInputTouch.h"

void ALFstmEvent_State00_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State01_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State02_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State03_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State04_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State05_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State06_OnStateEntry(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State07_OnStateEntry(const ALFstmInputTouchEventData& data);

void ALFstmEvent_State01_OnLeftClick(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State02_OnRightClick(const ALFstmInputTouchEventData& data);
// Relies on the State03 entry handler having opened the scroll; OnScrollEnded must follow to close
// it.
void ALFstmEvent_State03_OnScrollChanged(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State03_OnScrollEnded(const ALFstmInputTouchEventData& data);
// The State04 entry handler only traces, so the first drag event of a gesture is posted by this
// action.
void ALFstmEvent_State04_OnDragChanged(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State04_OnDragEnded(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State05_OnMoveChanged(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State05_OnMoveEnded(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State0607_OnMultiTap(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State07_OnPinchChanged(const ALFstmInputTouchEventData& data);
void ALFstmEvent_State07_OnPinchEnded(const ALFstmInputTouchEventData& data);
