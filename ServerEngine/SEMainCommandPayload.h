#pragma once
// Frees the heap record a main-loop command owns, by command code.
#include <cstdint>

void SEMainCommandPayloadDelete(int32_t code, void* payload);
