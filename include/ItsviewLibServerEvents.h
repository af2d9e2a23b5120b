#pragma once
// How the engine's main loop reports to the outside world: connector control,
// connection and display events for the console, the keyboard policy and
// software keys. Every operation runs on the engine's main event thread, but
// software keys, which are typed on a thread of their own.
#include <cstdint>

struct SEClientInfo;

class ItsviewLibServerEvents {
 public:
  virtual void OnEvtServerStopped() = 0;
  virtual bool OnConnectorsEnable(bool resumed) = 0;
  virtual void OnConnectorsDisable(bool suspended) = 0;
  virtual void OnEvtConnectionEstablished(const wchar_t* id, const wchar_t* description) = 0;
  virtual void OnEvtConnectionDropped(const wchar_t* id, const wchar_t* description, int32_t closeKind,
                                      int32_t reason) = 0;
  virtual void OnEvtConnectionProtocolNative(const wchar_t* id, const wchar_t* description, int32_t condition) = 0;
  virtual void OnEvtReserved() = 0;
  // infos holds count client records (null when count is 0); valid during the call.
  virtual void OnEvtDisplayCoordinatesUpdated(int32_t count, const SEClientInfo* infos) = 0;
  virtual void OnEvtDeviceDisplayVisibility(const wchar_t* id, const wchar_t* description, bool visible,
                                            int32_t index, bool firstFramePending) = 0;
  virtual void OnEvtDeviceDisplayRotation(int32_t serialNumber, uint64_t reserved, int32_t rotation) = 0;
  virtual void OnEvtDeviceKeyboardSoftKey(int32_t code, uint32_t flags) = 0;
  virtual bool OnEvtVerificationInputKeyboard(int32_t osType, int32_t connectionType, bool encrypted) = 0;
  virtual void OnEvtGuiBubble(int32_t code) = 0;
  virtual void OnEvtConnectionCount(int32_t kind, bool nonEmpty, uint32_t count) = 0;
  virtual void OnEvtDisplayAdapterFailed() = 0;
  // How many times, since it was last reported, a viewer repeated a GUI
  // bubble about its input or a rotation unchanged without it being reported.
  virtual void OnEvtGuiBubbleHeldBack(const wchar_t* id, int32_t code, uint32_t count) = 0;
  virtual void OnEvtDeviceDisplayRotationHeldBack(const wchar_t* id, uint32_t count) = 0;

  virtual ~ItsviewLibServerEvents() = default;
};

// Codes handed to the console's GUI-bubble callback.
constexpr int32_t SE_GUI_BUBBLE_ADAPTER_PLUG_FAILED = 1;
constexpr int32_t SE_GUI_BUBBLE_MONITOR_PLUG_FAILED = 2;
constexpr int32_t SE_GUI_BUBBLE_MONITOR_LIMIT = 3;
constexpr int32_t SE_GUI_BUBBLE_INPUT_PLUG_FAILED = 4;
constexpr int32_t SE_GUI_BUBBLE_TOUCH_FAILED = 5;
constexpr int32_t SE_GUI_BUBBLE_PEN_FAILED = 6;
constexpr int32_t SE_GUI_BUBBLE_AUDIO_UNSUPPORTED = 7;
constexpr int32_t SE_GUI_BUBBLE_HID_UNSUPPORTED = 10;
constexpr int32_t SE_GUI_BUBBLE_UNIDENTIFIED_INSERT_FAILED = 11;
constexpr int32_t SE_GUI_BUBBLE_DISPLAY_EXISTS = 12;
// Encryption is required but TLS cannot be provided: the server does not listen.
constexpr int32_t SE_GUI_BUBBLE_ENCRYPTION_UNAVAILABLE = 13;
constexpr int32_t SE_GUI_BUBBLE_KEYBOARD_NEEDS_ENCRYPTION = 255;

constexpr int32_t TSVIEW_CONNECTION_CONDITION_CONGESTION = 0;
