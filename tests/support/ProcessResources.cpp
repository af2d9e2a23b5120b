#include "ProcessResources.h"

#include <dirent.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int EntryCount(const char* directory) {
  DIR* listing = opendir(directory);
  if (!listing) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.') ++count;
  closedir(listing);
  return count;
}

}  // namespace

int ProcessThreadCount() { return EntryCount("/proc/self/task"); }

// The listing's own descriptor is not counted.
int ProcessDescriptorCount() { return EntryCount("/proc/self/fd") - 1; }

long ProcessResidentKb() {
  std::ifstream status("/proc/self/statm");
  long size = 0, resident = 0;
  status >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long ProcessHeapInUseKb() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 usage = mallinfo2();
  return static_cast<long>((usage.uordblks + usage.hblkhd) / 1024);
#endif
}

int TcpConnectionCount(uint16_t port, unsigned state) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    unsigned localPort = 0, entryState = 0;
    if (sscanf(line.c_str(), " %*u: %*8s:%X %*8s:%*X %X", &localPort, &entryState) == 2 && localPort == port &&
        entryState == state)
      ++count;
  }
  return count;
}
