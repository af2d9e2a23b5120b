/*
 * Gives the kernel's thread and process numbers as fixed-size unsigned integers.
 */
#include "PLIdentity.h"

#include <sys/syscall.h>
#include <unistd.h>

uint64_t GetCurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }
uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }
