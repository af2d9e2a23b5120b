#pragma once
// Property-list files that only a binary encoding can hold, for the tests of
// the engine's store and of the console's settings.
#include <string>

// {"A": "12\0\u00e9", "B": "ab\0\u00e9"}: texts with a zero character inside.
std::string PlistBinaryZeroCharacterTexts();
// {"A": "x", "A": 4}: one key twice.
std::string PlistBinaryKeyTwice();
