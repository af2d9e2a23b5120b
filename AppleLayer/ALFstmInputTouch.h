#pragma once
// Table-driven touch gesture state machine: touch events become clicks, drags,
// scrolling, zoom and undo/redo shortcuts. Not reentrant: the owning front-end
// serialises every call.
#include <array>
#include <cstdint>

constexpr uint32_t AL_FSTM_INPUT_TOUCH_POINTS_MAX = 10;

struct ALFstmInputTouchPoint {
  double X = 0;
  double Y = 0;
};

struct ALFstmInputTouchEventData {
  std::array<ALFstmInputTouchPoint, AL_FSTM_INPUT_TOUCH_POINTS_MAX> Points{};  // desktop coordinates
  int32_t CountPoints = 0;
  int32_t DeltaX = 0;  // movement since the previous report, target pixels
  int32_t DeltaY = 0;
  bool IsAbsolute = false;  // from the absolute (touchscreen) front-end
};

enum : uint32_t {
  AL_FSTM_INPUT_TOUCH_STATE_NONE = 0,
  AL_FSTM_INPUT_TOUCH_STATE_SINGLE_PENDING = 1,
  AL_FSTM_INPUT_TOUCH_STATE_SINGLE_STATIONARY = 2,
  AL_FSTM_INPUT_TOUCH_STATE_SINGLE_SCROLLING = 3,
  AL_FSTM_INPUT_TOUCH_STATE_SINGLE_DRAGGING = 4,
  AL_FSTM_INPUT_TOUCH_STATE_SINGLE_MOVING = 5,
  AL_FSTM_INPUT_TOUCH_STATE_MULTI_STATIONARY = 6,
  AL_FSTM_INPUT_TOUCH_STATE_MULTI_PINCHING = 7,
  AL_FSTM_INPUT_TOUCH_STATE_COUNT = 8,
};

enum : uint32_t {
  AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_DOWN = 0,
  AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP = 1,
  AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_LONG_PRESS = 2,
  AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_MOVE = 3,
  AL_FSTM_EVENT_INPUT_MULTI_TOUCH_DOWN = 4,
  AL_FSTM_EVENT_INPUT_MULTI_TOUCH_UP = 5,
  AL_FSTM_EVENT_INPUT_MULTI_TOUCH_LONG_PRESS = 6,
  AL_FSTM_EVENT_INPUT_MULTI_TOUCH_TAP = 7,
  AL_FSTM_EVENT_COUNT = 8,
};

using ALFstmInputTouchHandler = void (*)(const ALFstmInputTouchEventData& data);

struct ALFstmInputTouchCell {
  ALFstmInputTouchHandler action = nullptr;
  uint32_t stateNext = AL_FSTM_INPUT_TOUCH_STATE_NONE;
};

class ALFstmInputTouchState {
 public:
  virtual ~ALFstmInputTouchState() = default;

  ALFstmInputTouchHandler m_pfnOnStateEntry = nullptr;
  std::array<ALFstmInputTouchCell, AL_FSTM_EVENT_COUNT> m_Cells{};
  const wchar_t* m_NameDisplay = L"";
};

class ALFstmInputTouch {
 public:
  ALFstmInputTouch();
  virtual ~ALFstmInputTouch() = default;

  void ProcessEvent(uint32_t event, const ALFstmInputTouchEventData& data);
  uint32_t StateGet() const { return m_StateCurrent; }
  // Ends the gesture in progress as a lift would (a scroll, drag, move or pinch
  // is ended; a pending tap is dropped) and returns to NONE.
  void GestureAbort(const ALFstmInputTouchEventData& data);

  static const wchar_t* StateNameGet(uint32_t state);
  static const wchar_t* EventNameGet(uint32_t event);

 private:
  void StateEnter_(uint32_t state, const ALFstmInputTouchEventData& data);

  std::array<ALFstmInputTouchState, AL_FSTM_INPUT_TOUCH_STATE_COUNT> m_States;
  uint32_t m_StateCurrent = AL_FSTM_INPUT_TOUCH_STATE_NONE;
};
