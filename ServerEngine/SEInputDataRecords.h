#pragma once
// Viewer input records carried from the communication adapter to the device
// controller by main-loop commands (heap, owned by the command).
#include <cstdint>

struct SEInputDataMouse {
  int32_t m_Dx = 0;
  int32_t m_Dy = 0;
  int32_t m_Wheel = 0;
  int32_t m_Flags = 0;
  int32_t m_Extra = 0;
};

struct SEInputDataKeyboard {
  int32_t m_Code = 0;
  int32_t m_Value = 0;
  int32_t m_Flags = 0;
};

struct SEInputDataPen {
  int32_t m_ClientWidth = 0;
  int32_t m_ClientHeight = 0;
  float m_X = 0;
  float m_Y = 0;
  float m_Tilt1 = 0;
  float m_Tilt2 = 0;
  float m_Pressure = 0;
  uint8_t m_InContact = 0;
  uint8_t m_Eraser = 0;
  uint8_t m_BarrelButton = 0;
  uint8_t m_InRange = 0;
};
