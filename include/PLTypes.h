#pragma once
// Records shared by every layer.
#include <array>
#include <cstdint>

#include "PLRect.h"

// A 16-byte device GUID, bytes in text order.
using PLGuid = std::array<uint8_t, 16>;
