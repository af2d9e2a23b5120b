#pragma once
// Whether something accepts TCP connections on a loopback port.
#include <cstdint>

bool LoopbackPortAccepts(uint16_t port);
