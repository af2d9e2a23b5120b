/*
 * Builds waiting on a 32-bit word and a small lock on Linux futexes. The lock takes and frees an
 * uncontended word with atomics alone and enters the kernel only when there are waiters to sleep
 * or wake. The private futex operations work between threads of one process, not across shared
 * memory.
 */
#include "PlatformWait.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

long Futex(uint32_t* address, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

// 0 free, 1 held, 2 held with waiters.
constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

}  // namespace

int WaitOnAddress(uint32_t* address, uint32_t expected, uint64_t timeoutNs) {
  timespec ts{};
  const timespec* tsp = nullptr;
  // UINT64_MAX means no time limit. Other values are relative: 1500000000 becomes 1 s and
  // 500000000 ns.
  if (timeoutNs != UINT64_MAX) {
    ts.tv_sec = static_cast<time_t>(timeoutNs / 1000000000ull);
    ts.tv_nsec = static_cast<long>(timeoutNs % 1000000000ull);
    tsp = &ts;
  }
  if (Futex(address, FUTEX_WAIT_PRIVATE, expected, tsp) == 0) return 0;
  // EAGAIN: the word no longer held the expected value; the caller re-tests it.
  if (errno == EAGAIN) return 0;
  // Timeouts and interrupting signals both end here, told apart by errno.
  return -1;
}

void WakeByAddressAll(uint32_t* address) { Futex(address, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

void UnfairLockLock(uint32_t* word) {
  std::atomic_ref<uint32_t> w(*word);
  uint32_t c = kFree;
  if (w.compare_exchange_strong(c, kHeld, std::memory_order_acquire)) return;
  // The failed exchange left the current state in c. Marking the word contended makes the holder's
  // unlock wake someone; if the old value was free, the lock is now ours.
  if (c != kContended) c = w.exchange(kContended, std::memory_order_acquire);
  while (c != kFree) {
    Futex(word, FUTEX_WAIT_PRIVATE, kContended, nullptr);
    // Retakes the lock as contended, not held, because other threads may still be asleep; at worst
    // this costs one needless wake.
    c = w.exchange(kContended, std::memory_order_acquire);
  }
}

void UnfairLockUnlock(uint32_t* word) {
  std::atomic_ref<uint32_t> w(*word);
  if (w.exchange(kFree, std::memory_order_release) == kContended) Futex(word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

bool UnfairLockTryLock(uint32_t* word) {
  std::atomic_ref<uint32_t> w(*word);
  uint32_t c = kFree;
  return w.compare_exchange_strong(c, kHeld, std::memory_order_acquire);
}

}  // namespace platform
