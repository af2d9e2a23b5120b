#pragma once
// Software keys through the desktop's input-event stand-in.
#include "ISIKeyEventPoster.h"

class SIKeyEventPosterPlatform : public ISIKeyEventPoster {
 public:
  SIKeyPressResult KeyPress(uint16_t keyCode, const std::u16string& text, uint32_t pauseMicroseconds) override;
};
