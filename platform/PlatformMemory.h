#pragma once
// The C library's allocator in a long-running server whose connection threads
// come and go: freed memory must go back to the system once viewers leave.

namespace platform {

// Caps the allocator's per-thread arenas; called once before the server
// starts its threads.
void MemoryArenasBound();
// Hands memory the allocator holds free back to the system.
void MemoryReturn();

}  // namespace platform
