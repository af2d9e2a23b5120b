#include "PlatformMemory.h"

#include <malloc.h>

namespace platform {

namespace {

// Threads share a few arenas instead of up to eight per core, each keeping
// what its threads freed.
constexpr int kArenasMax = 4;

}  // namespace

void MemoryArenasBound() { mallopt(M_ARENA_MAX, kArenasMax); }

void MemoryReturn() { malloc_trim(0); }

}  // namespace platform
