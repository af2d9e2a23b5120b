/*
 * Takes snapshots of the process's memory, threads, descriptors and TCP connections from the
 * allocator and from /proc. Tests compare two of them.
 */
#include "ProcessResources.h"

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define TESSAVIEW_SANITIZER_ALLOCATOR 1
#endif

namespace {

// A "Name:   value" line of /proc/self/status.
size_t StatusValue(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon keeps a longer name with the same start from matching. stoull skips the blanks and
  // stops at the unit, so "VmRSS:  1234 kB" gives 1234, which ResidentBytes turns from KiB into
  // bytes.
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  return 0;
}

}  // namespace

size_t HeapInUseBytes() {
#ifdef TESSAVIEW_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps directly are missing from uordblks, so hblkhd adds them.
  return info.uordblks + info.hblkhd;
#endif
}

size_t ResidentBytes() { return StatusValue("VmRSS") * 1024; }

void AllocatorFreeMemoryRelease() {
#ifndef TESSAVIEW_SANITIZER_ALLOCATOR
  malloc_trim(0);
#endif
}

size_t ThreadCount() { return StatusValue("Threads"); }

size_t DescriptorCount() {
  size_t count = 0;
  // The iterator's own descriptor is counted as well; it cancels out when two counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

size_t TcpConnectionCount(uint16_t port, unsigned state) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  size_t count = 0;
  while (std::getline(table, line)) {
    unsigned localPort = 0, entryState = 0;
    // Port and state are hexadecimal in this table: 1F90 is port 8080. Skipped fields don't count
    // in sscanf's result, hence 2.
    if (sscanf(line.c_str(), " %*u: %*8s:%X %*8s:%*X %X", &localPort, &entryState) == 2 && localPort == port &&
        entryState == state)
      ++count;
  }
  return count;
}
