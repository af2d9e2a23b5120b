#pragma once
// Reads a GUID text ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces allowed)
// into its 16 bytes in text order. The all-zero GUID is refused.
#include "PLTypes.h"

bool SEUtilStringToGuid(const wchar_t* text, PLGuid& guid);
