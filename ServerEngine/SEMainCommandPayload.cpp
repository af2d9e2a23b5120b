/*
 * Frees a command's untyped payload by casting it back to the record type that its code stands
 * for. Code and payload must therefore stay together.
 */
#include "SEMainCommandPayload.h"

#include "SEDisplayCoordinates.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEMainCommand.h"

// A null payload is harmless, as deleting null does nothing. A new code that carries a payload
// needs its own case here, or its records leak.
void SEMainCommandPayloadDelete(int32_t code, void* payload) {
  switch (code) {
    case SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE:
      delete static_cast<SEDisplayCoordinatesRecord*>(payload);
      break;
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE:
      delete static_cast<SEInputDataKeyboard*>(payload);
      break;
    case SE_MAIN_CMD_SEND_INPUT_MOUSE:
      delete static_cast<SEInputDataMouse*>(payload);
      break;
    case SE_MAIN_CMD_SEND_INPUT_TOUCH:
      delete static_cast<SEInputDataTouch*>(payload);
      break;
    case SE_MAIN_CMD_SEND_INPUT_PEN:
      delete static_cast<SEInputDataPen*>(payload);
      break;
    default:
      break;  // no other command carries a payload
  }
}
