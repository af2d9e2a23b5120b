#pragma once
// The display layout of the input tests: the main display 1920 x 1080 at the
// origin, a second one of 1280 x 800 right of it.

// Installs it as the active display list.
void InputTestDisplaysSet();
