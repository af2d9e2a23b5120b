#pragma once
// One command for the engine's main event loop, copied by value into its
// queue, and the command codes.
#include <cstdint>
#include <string>

enum SEMainCommandCode : int32_t {
  SE_MAIN_CMD_API_INITIALIZE = 0,
  SE_MAIN_CMD_UNNAMED_1 = 1,  // never posted
  SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED = 2,
  SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED = 3,
  SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY = 4,
  SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER = 5,
  SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY = 6,
  SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER = 7,
  SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED = 8,
  SE_MAIN_EVT_DISPLAY_STREAM_PAUSED = 9,
  SE_MAIN_EVT_DISPLAY_STREAM_RESUMED = 10,
  SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE = 11,
  SE_MAIN_EVT_POWER_SUSPEND = 12,
  SE_MAIN_EVT_POWER_RESUMED = 13,
  SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE = 14,
  SE_MAIN_CMD_INPUT_TOUCH_UNPLUG = 15,
  SE_MAIN_CMD_INPUT_PEN_UNPLUG = 16,
  SE_MAIN_CMD_WAIT_SYNC = 17,
  SE_MAIN_EVT_COMM_PROTOCOL_ERROR = 18,
  SE_MAIN_CMD_SEND_ROTATION = 19,
  SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE = 20,
  SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE = 21,
  SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE = 22,
  SE_MAIN_CMD_SEND_INPUT_MOUSE = 23,
  SE_MAIN_CMD_SEND_INPUT_TOUCH = 24,
  SE_MAIN_CMD_SEND_INPUT_PEN = 25,
  SE_MAIN_CMD_SETTINGS_CLEAR_MONITOR = 26,
  SE_MAIN_CMD_SETTINGS_CLEAR = 27,
  // The soft-key thread typed a key of the connection (service) that the
  // loop handed it under the token (value).
  SE_MAIN_CMD_SOFT_KEY_TYPED = 28,
};

struct SEMainCommand {
  int32_t m_Code = 0;
  // The service or event object the command is about; not owned.
  void* m_pService = nullptr;
  int32_t m_First = 0;
  int32_t m_Second = 0;
  // Heap record owned by the command; the loop frees it.
  void* m_pPayload = nullptr;
  uint64_t m_Value = 0;
  std::wstring m_Name;  // a monitor name
};

// A software key (Unicode or scan code), typed on the soft-key thread.
inline bool SEMainCommandIsSoftKey(int32_t code) {
  return code == SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE || code == SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE;
}
