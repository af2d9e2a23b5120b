#pragma once
// What this process holds right now, for tests that check that resources a
// viewer made the server take are given back.
#include <cstddef>
#include <cstdint>

// Bytes handed out by the allocator and not freed yet (the sanitizer's
// allocator under ASan or TSan, the C library's otherwise).
size_t HeapInUseBytes();
// Resident memory, from the kernel's view of the process.
size_t ResidentBytes();
// Gives what the allocator keeps free back to the system, so that a
// measurement of resident memory starts from what is in use.
void AllocatorFreeMemoryRelease();
size_t ThreadCount();
size_t DescriptorCount();
// TCP connections on loopback whose local port is port, in the kernel's state
// code (8: close-wait).
size_t TcpConnectionCount(uint16_t port, unsigned state);
