/*
 * Maps a device type to the cleanup of the input classes it feeds; the mouse needs two, and
 * unknown types are ignored.
 */
#include "ALAppleInputRelease.h"

#include "ALAppleInputKeyboard.h"
#include "ALAppleInputMouse.h"
#include "ALAppleInputPen.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ItvkitDevice.h"

void ALAppleInputDeviceUnplugRelease(int32_t deviceType) {
  switch (deviceType) {
    case DEVICETYPE_TOUCH:
      ALAppleInputTouchAbsolute::Reset();
      break;
    case DEVICETYPE_PEN:
      ALAppleInputPen::Release();
      break;
    case DEVICETYPE_KEYBOARD:
      ALAppleInputKeyboard::KeysRelease();
      break;
    case DEVICETYPE_MOUSE:
      // The mouse also carries the touchpad-like and absolute pointer input.
      ALAppleInputMouse::ButtonsRelease();
      // Runs after the button release, so the mouse buttons are already up when the relative touch
      // state is reset.
      ALAppleInputTouchRelative::Reset();
      break;
    default:
      break;
  }
}
