/*
 * Makes a key-down and a key-up event from one source, gives both the same text, and posts them
 * with a pause between.
 */
#include "SIKeyEventPosterPlatform.h"

#include <unistd.h>

#include <algorithm>

#include "PlatformInputEvent.h"

namespace {

void TextSet(platform::InputEvent& event, const std::u16string& text) {
  // Text beyond the event's fixed capacity is cut off.
  event.textLength = static_cast<uint32_t>(std::min(text.size(), event.text.size()));
  std::copy_n(text.begin(), event.textLength, event.text.begin());
}

}  // namespace

SIKeyPressResult SIKeyEventPosterPlatform::KeyPress(uint16_t keyCode, const std::u16string& text,
                                                    uint32_t pauseMicroseconds) {
  std::optional<platform::InputEventSource> source =
      platform::InputEventSourceCreate(platform::InputSourceState::CombinedSession);
  if (!source) return SIKeyPressResult::SourceFailed;
  std::optional<platform::InputEvent> down = platform::InputEventCreateKeyboard(&*source, keyCode, true);
  std::optional<platform::InputEvent> up = platform::InputEventCreateKeyboard(&*source, keyCode, false);
  // Both events exist before either is posted, so a failure here cannot leave the key held down.
  if (!down || !up) return SIKeyPressResult::EventsFailed;
  if (!text.empty()) {
    TextSet(*down, text);
    TextSet(*up, text);
  }
  platform::InputEventPost(platform::InputTap::Hid, *down);
  // Blocks the calling thread during the pause.
  usleep(pauseMicroseconds);
  platform::InputEventPost(platform::InputTap::Hid, *up);
  return SIKeyPressResult::Posted;
}
