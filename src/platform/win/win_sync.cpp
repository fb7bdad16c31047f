/*
 * Builds the counter, events, priorities and CPU masks on POSIX and Linux calls. An Event is a
 * flag guarded by a mutex, with a condition variable to wake waiters: Set raises the flag, and
 * Wait returns once it sees it, lowering it again for an auto-reset event.
 */
#include "win_sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace win {

std::int64_t QueryPerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    // The flag is not a count: two calls of Set before a Wait release just one waiter of an
    // auto-reset event.
    signalled_ = true;
  }
  if (manual_)
    cond_.notify_all();
  else
    cond_.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::IsSet() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

std::uint32_t Event::Wait(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  // Testing the flag covers both a Set that came before the wait and a spurious wake-up.
  auto ready = [this] { return signalled_; };
  if (milliseconds == INFINITE) {
    cond_.wait(lock, ready);
  } else if (!cond_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // Still under the lock, so no second waiter can see the same signal.
  if (!manual_) signalled_ = false;
  return WAIT_OBJECT_0;
}

void WaitOneMillisecond() {
  // One event per thread, so idle threads do not contend for a shared mutex.
  static thread_local Event never(true, false);
  never.Wait(1);
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
  int nice = 0;
  switch (priority) {
    case ThreadPriority::Idle:
      nice = 19;
      break;
    case ThreadPriority::Lowest:
      nice = 10;
      break;
    case ThreadPriority::BelowNormal:
      nice = 5;
      break;
    case ThreadPriority::Normal:
      nice = 0;
      break;
    case ThreadPriority::AboveNormal:
      nice = -5;
      break;
    case ThreadPriority::Highest:
      nice = -10;
      break;
    case ThreadPriority::TimeCritical:
      nice = -15;
      break;
  }
  // On Linux a thread id names one thread to setpriority.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

std::uint64_t GetProcessAffinityMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // On failure CPU 0 alone is reported, so the mask is never empty for that reason.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) mask |= std::uint64_t{1} << i;
  return mask;
}

bool SetCurrentThreadAffinityMask(std::uint64_t mask) {
  // With CPUs 1 and 2 allowed (binary 0110), a request for 1100 becomes 0100; a request for 1000
  // leaves nothing and fails.
  mask &= GetProcessAffinityMask();
  if (mask == 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (std::uint64_t{1} << i)) CPU_SET(i, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace win
