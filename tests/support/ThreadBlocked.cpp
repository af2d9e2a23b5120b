/*
 * Finds out when a thread really sleeps in a given system call, so that tests needn't guess with
 * delays. It polls the syscall files under /proc/self/task and hands each parsed call to a
 * matcher; the matchers build on one another, and one search loop serves both the find and the
 * await functions. An answer is a snapshot: the thread may wake right after.
 */
#include "ThreadBlocked.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kLimit = std::chrono::seconds(20);

// The system call the thread sleeps in; false while it runs or when it is gone.
bool SyscallRead(pid_t tid, ThreadSyscall& call) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  // A thread that has ended has no file, so the first read fails. One blocked outside a system
  // call shows -1 and too few values, which fails in the loop below.
  if (!(file >> number) || number == "running") return false;
  try {
    call.number = std::stol(number);
    for (uintptr_t& argument : call.arguments) {
      std::string text;
      if (!(file >> text)) return false;
      // The call number is decimal but the arguments are hexadecimal, with a 0x prefix that stoull
      // accepts for base 16.
      argument = std::stoull(text, nullptr, 16);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<pid_t> ThreadsGet(pid_t tid) {
  // Zero stands for every thread of the process, listed afresh on each pass so that new ones are
  // found.
  if (tid != 0) return {tid};
  std::vector<pid_t> threads;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored))
    threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return threads;
}

}  // namespace

pid_t ThreadIdGet() { return static_cast<pid_t>(syscall(SYS_gettid)); }

ThreadSyscallMatch ThreadFutexOn(const void* object, size_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(object);
  return [begin, size](const ThreadSyscall& call) {
    return call.number == SYS_futex && call.arguments[0] >= begin && call.arguments[0] < begin + size;
  };
}

ThreadSyscallMatch ThreadLockWaitOn(const void* object, size_t size) {
  constexpr uintptr_t kHeldWithWaiters = 2;
  return [onObject = ThreadFutexOn(object, size)](const ThreadSyscall& call) {
    // The C library's mutex waits with the value 2 once it is contended. The mask drops flags such
    // as the private one, and a condition variable's wait uses another futex operation, so it
    // doesn't match.
    return onObject(call) && (call.arguments[1] & FUTEX_CMD_MASK) == FUTEX_WAIT &&
           call.arguments[2] == kHeldWithWaiters;
  };
}

ThreadSyscallMatch ThreadSyscallIn(std::initializer_list<long> numbers) {
  return [wanted = std::vector<long>(numbers)](const ThreadSyscall& call) {
    for (long number : wanted)
      if (call.number == number) return true;
    return false;
  };
}

ThreadSyscallMatch ThreadSyscallOn(int descriptor, std::initializer_list<long> numbers) {
  return [in = ThreadSyscallIn(numbers), descriptor](const ThreadSyscall& call) {
    // Suits only calls whose first argument is the descriptor, such as recvfrom; poll passes a
    // pointer there.
    return in(call) && call.arguments[0] == static_cast<uintptr_t>(descriptor);
  };
}

namespace {

pid_t BlockedFind(pid_t tid, const ThreadSyscallMatch& matches, const std::function<bool()>& finished) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline && !(finished && finished())) {
    for (pid_t thread : ThreadsGet(tid)) {
      ThreadSyscall call{};
      if (thread != ThreadIdGet() && SyscallRead(thread, call) && matches(call)) return thread;
    }
    std::this_thread::yield();
  }
  // Zero means either that the time ran out or that finished returned true.
  return 0;
}

}  // namespace

pid_t ThreadBlockedFind(const ThreadSyscallMatch& matches, const std::function<bool()>& finished) {
  return BlockedFind(0, matches, finished);
}

bool ThreadBlockedAwait(pid_t tid, const ThreadSyscallMatch& matches, const std::function<bool()>& finished) {
  return BlockedFind(tid, matches, finished) != 0;
}

bool ThreadBlockedAwait(const std::atomic<pid_t>& tid, const ThreadSyscallMatch& matches) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // The thread stores its id once it runs; until then it is zero, which the search would take as
  // every thread. The search then starts its own 20 seconds, so both waits can add up to 40.
  while (tid == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return ThreadBlockedAwait(tid.load(), matches);
}
