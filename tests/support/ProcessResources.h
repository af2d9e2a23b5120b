#pragma once
// What the test process holds right now: threads, open descriptors, resident
// memory, and TCP connections of a local port in a given state.
#include <cstdint>

int ProcessThreadCount();
int ProcessDescriptorCount();
long ProcessResidentKb();
// Heap memory the process holds in live allocations (blocks freed but kept by
// a sanitizer's quarantine or the allocator's caches not counted).
long ProcessHeapInUseKb();
// TCP connections on loopback whose local port is port, in the kernel's state
// code (8: close-wait).
int TcpConnectionCount(uint16_t port, unsigned state);
