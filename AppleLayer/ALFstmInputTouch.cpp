/*
 * Drives touch gestures from a constant table of states against events, each cell naming an
 * optional action and the next state. ProcessEvent runs the action while the old state is still
 * current, then StateEnter_ switches and calls the entry handler if the state has changed. The
 * constructor copies the table into the machine, and GestureAbort leads back to the NONE state.
 * The machine takes no lock, so its owner has to keep events from overlapping.
 */
#include "ALFstmInputTouch.h"

#include "ALFstmInputTouchEvents.h"
#include "ALUtilDebugTrace.h"

namespace {

// One row per state. Rows are found by state number and cells by event number, so both must keep
// the numeric order. A null action with the row's own state as next means the event is ignored, as
// LONG_PRESS in SINGLE_STATIONARY; a null action with another state just moves on. From NONE, DOWN
// leads to SINGLE_PENDING, where UP runs the left click action and LONG_PRESS leads to
// SINGLE_STATIONARY; from there MOVE leads to SINGLE_DRAGGING and UP runs the right click action.
struct StateRow {
  // Runs on arrival from a different state; repeats go to the cells. In SINGLE_PENDING a second
  // DOWN enters SINGLE_SCROLLING and calls its entry handler, and a third calls the cell's
  // ALFstmEvent_State03_OnScrollChanged.
  ALFstmInputTouchHandler entry;
  const wchar_t* nameDisplay;
  ALFstmInputTouchCell cells[AL_FSTM_EVENT_COUNT];
};

// Columns: DOWN, UP, LONG_PRESS, MOVE, MULTI_DOWN, MULTI_UP, MULTI_LONG_PRESS, MULTI_TAP.
const StateRow kTable[AL_FSTM_INPUT_TOUCH_STATE_COUNT] = {
    {ALFstmEvent_State00_OnStateEntry,
     L"None ",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_MULTI_STATIONARY},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE}}},
    {ALFstmEvent_State01_OnStateEntry,
     L"Single Touch Pending... ",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_SCROLLING},
      {ALFstmEvent_State01_OnLeftClick, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_STATIONARY},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_MOVING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING}}},
    {ALFstmEvent_State02_OnStateEntry,
     L"Single Touch Stationary... ",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING},
      {ALFstmEvent_State02_OnRightClick, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_STATIONARY},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE}}},
    {ALFstmEvent_State03_OnStateEntry,
     L"Single Touch Scroll...",
     {{ALFstmEvent_State03_OnScrollChanged, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_SCROLLING},
      {ALFstmEvent_State03_OnScrollEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE}}},
    {ALFstmEvent_State04_OnStateEntry,
     L"Single Touch Drag...",
     {{ALFstmEvent_State04_OnDragChanged, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State04_OnDragChanged, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State04_OnDragEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE}}},
    {ALFstmEvent_State05_OnStateEntry,
     L"Single Touch Move...",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State05_OnMoveEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State05_OnMoveChanged, AL_FSTM_INPUT_TOUCH_STATE_SINGLE_MOVING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE}}},
    {ALFstmEvent_State06_OnStateEntry,
     L"Multi Touch Stationary... ",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State0607_OnMultiTap, AL_FSTM_INPUT_TOUCH_STATE_MULTI_STATIONARY}}},
    {ALFstmEvent_State07_OnStateEntry,
     L"Multi Touch Pinch... ",
     {{nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State07_OnPinchEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State07_OnPinchChanged, AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING},
      {ALFstmEvent_State07_OnPinchEnded, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {nullptr, AL_FSTM_INPUT_TOUCH_STATE_NONE},
      {ALFstmEvent_State0607_OnMultiTap, AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING}}},
};

// In the order of kTable's rows. A name left out would leave a null pointer at the end, which
// StateNameGet would return.
const wchar_t* const kStateNames[AL_FSTM_INPUT_TOUCH_STATE_COUNT] = {
    L"AL_FSTM_INPUT_TOUCH_STATE_NONE",
    L"AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING",
    L"AL_FSTM_INPUT_TOUCH_STATE_SINGLE_STATIONARY",
    L"AL_FSTM_INPUT_TOUCH_STATE_SINGLE_SCROLLING",
    L"AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING",
    L"AL_FSTM_INPUT_TOUCH_STATE_SINGLE_MOVING",
    L"AL_FSTM_INPUT_TOUCH_STATE_MULTI_STATIONARY",
    L"AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING",
};

// In the order of kTable's columns.
const wchar_t* const kEventNames[AL_FSTM_EVENT_COUNT] = {
    L"AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_DOWN",       L"AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP",
    L"AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_LONG_PRESS", L"AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_MOVE",
    L"AL_FSTM_EVENT_INPUT_MULTI_TOUCH_DOWN",        L"AL_FSTM_EVENT_INPUT_MULTI_TOUCH_UP",
    L"AL_FSTM_EVENT_INPUT_MULTI_TOUCH_LONG_PRESS",  L"AL_FSTM_EVENT_INPUT_MULTI_TOUCH_TAP",
};

const wchar_t* const kNameInvalid = L"SA_FSTM_EVENT_ invalid";

}  // namespace

ALFstmInputTouch::ALFstmInputTouch() {
  // The front-ends hold their machine in a static object, whose constructor may run before this
  // file's dynamic initialisers; kTable therefore has to be filled by constant initialisation. The
  // entry handler of the initial state is not called.
  for (uint32_t state = 0; state < AL_FSTM_INPUT_TOUCH_STATE_COUNT; ++state) {
    m_States[state].m_pfnOnStateEntry = kTable[state].entry;
    m_States[state].m_NameDisplay = kTable[state].nameDisplay;
    for (uint32_t event = 0; event < AL_FSTM_EVENT_COUNT; ++event)
      m_States[state].m_Cells[event] = kTable[state].cells[event];
  }
  ALUtilDebugTrace(AL_TRACE_GESTURE, L"ALFstmInputTouch::ALFstmInputTouch Count states:%d Current state initial:%d\n",
                   static_cast<int>(AL_FSTM_INPUT_TOUCH_STATE_COUNT), static_cast<int>(m_StateCurrent));
}

const wchar_t* ALFstmInputTouch::StateNameGet(uint32_t state) {
  return state < AL_FSTM_INPUT_TOUCH_STATE_COUNT ? kStateNames[state] : kNameInvalid;
}

const wchar_t* ALFstmInputTouch::EventNameGet(uint32_t event) {
  // Has to cope with any number, since ProcessEvent traces the name before it checks the range.
  return event < AL_FSTM_EVENT_COUNT ? kEventNames[event] : kNameInvalid;
}

void ALFstmInputTouch::ProcessEvent(uint32_t event, const ALFstmInputTouchEventData& data) {
  ALUtilDebugTrace(AL_TRACE_GESTURE, L"ALFstmInputTouch::ProcessEvent Event:%d %S\n", static_cast<int>(event),
                   EventNameGet(event));
  // An unknown event must stop here, as it would index past the row's cells. The state stays as it
  // was.
  if (event >= AL_FSTM_EVENT_COUNT) return;
  const ALFstmInputTouchCell& cell = m_States[m_StateCurrent].m_Cells[event];
  // Action first, state change second: on UP in SINGLE_DRAGGING, ALFstmEvent_State04_OnDragEnded
  // still runs with SINGLE_DRAGGING current, and the entry handler of NONE then gets the same
  // data.
  if (cell.action) cell.action(data);
  StateEnter_(cell.stateNext, data);
}

void ALFstmInputTouch::StateEnter_(uint32_t state, const ALFstmInputTouchEventData& data) {
  const uint32_t old = m_StateCurrent;
  ALUtilDebugTrace(AL_TRACE_GESTURE, L"ALFstmInputTouch::ProcessEvent State:%d %S ==>> %d %S\n", static_cast<int>(old),
                   StateNameGet(old), static_cast<int>(state), StateNameGet(state));
  m_StateCurrent = state;
  if (state != old && m_States[state].m_pfnOnStateEntry) m_States[state].m_pfnOnStateEntry(data);
}

void ALFstmInputTouch::GestureAbort(const ALFstmInputTouchEventData& data) {
  switch (m_StateCurrent) {
    // In these four states SINGLE_TOUCH_UP runs the ending action of the scroll, drag, move or
    // pinch and leads to NONE.
    case AL_FSTM_INPUT_TOUCH_STATE_SINGLE_SCROLLING:
    case AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING:
    case AL_FSTM_INPUT_TOUCH_STATE_SINGLE_MOVING:
    case AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING:
      ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP, data);
      break;
    // An UP in SINGLE_PENDING or SINGLE_STATIONARY would run the left or right click action, so an
    // aborted touch would click; these states get no event.
    default:
      break;
  }
  // Applies to SINGLE_PENDING, SINGLE_STATIONARY and MULTI_STATIONARY; the other states are in
  // NONE by now. The entry handler of NONE still runs.
  if (m_StateCurrent != AL_FSTM_INPUT_TOUCH_STATE_NONE) StateEnter_(AL_FSTM_INPUT_TOUCH_STATE_NONE, data);
}
