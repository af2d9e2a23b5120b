#pragma once
// Types one key into the desktop at the HID event tap: key down with an
// optional text, a pause, key up. Backed by the input injection layer.
#include <cstdint>
#include <string>

enum class SIKeyPressResult {
  Posted,
  SourceFailed,  // no event source
  EventsFailed,  // the key-down or key-up event could not be made; nothing posted
};

class ISIKeyEventPoster {
 public:
  virtual ~ISIKeyEventPoster() = default;
  virtual SIKeyPressResult KeyPress(uint16_t keyCode, const std::u16string& text, uint32_t pauseMicroseconds) = 0;
};

// The process-wide poster: the desktop's input events unless a test installed
// another (nullptr restores them).
ISIKeyEventPoster* SIKeyEventPosterGet();
void SIKeyEventPosterSet(ISIKeyEventPoster* poster);
