#pragma once
// For tests of wake-ups and cancellations: act only once the other thread
// really sleeps in a system call, since waking a thread that has not begun to
// wait proves nothing. Reads the kernel's view of this process's threads.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

// The calling thread's id.
pid_t ThreadIdGet();

// A system call a thread sleeps in: its number and its six arguments (the
// first is a descriptor, or the address a futex waits on; a futex's fourth is
// its time limit, 0 for none).
struct ThreadSyscall {
  long number;
  uintptr_t arguments[6];
};
using ThreadSyscallMatch = std::function<bool(const ThreadSyscall&)>;

// A futex wait on an address inside the object (its lock or event).
ThreadSyscallMatch ThreadFutexOn(const void* object, size_t size);
// A light lock's wait (PLSLockLightWeight) inside the object: a plain futex
// wait on a word marked held with waiters, not a condition variable's.
ThreadSyscallMatch ThreadLockWaitOn(const void* object, size_t size);
// One of the system calls, whatever its arguments.
ThreadSyscallMatch ThreadSyscallIn(std::initializer_list<long> numbers);
// One of the system calls on the descriptor.
ThreadSyscallMatch ThreadSyscallOn(int descriptor, std::initializer_list<long> numbers);

// Waits, at most 20 s, until a thread of this process other than the caller
// sleeps in a system call that matches; its id, or 0 at the limit or as soon
// as finished() is true.
pid_t ThreadBlockedFind(const ThreadSyscallMatch& matches, const std::function<bool()>& finished = {});
// The same for one thread (any when tid is 0); whether it was found.
bool ThreadBlockedAwait(pid_t tid, const ThreadSyscallMatch& matches, const std::function<bool()>& finished = {});
// The same for a thread that stores its own id (ThreadIdGet) once it runs; 0 until then.
bool ThreadBlockedAwait(const std::atomic<pid_t>& tid, const ThreadSyscallMatch& matches);
