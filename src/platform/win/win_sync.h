// Kernel services the engine relies on for timing and waiting: the
// high-resolution counter, events with timed waits, and thread priority and
// affinity. The counter runs on CLOCK_MONOTONIC in nanoseconds.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace win {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;

// Counter ticks since an arbitrary start; QueryPerformanceFrequency ticks per second.
std::int64_t QueryPerformanceCounter();
inline constexpr std::int64_t QueryPerformanceFrequency() {
  return 1'000'000'000;
}

// A manual- or auto-reset event. An auto-reset event releases one waiter and
// resets itself; a manual-reset event stays set until Reset.
class Event {
 public:
  Event(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // WAIT_OBJECT_0 when the event was (or became) set, WAIT_TIMEOUT otherwise.
  std::uint32_t Wait(std::uint32_t milliseconds);
  bool IsSet();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool manual_;
  bool signalled_;
};

// The 1 ms idle wait: a timed wait on an event that is never signalled.
void WaitOneMillisecond();

// Thread priorities as the class library names them; mapped to nice values of
// the calling thread. Raising above normal needs privileges and then stays
// at normal: the call reports false and the thread goes on.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
bool SetCurrentThreadPriority(ThreadPriority priority);

// Bit i = CPU i, for the first 64 CPUs the process may run on.
std::uint64_t GetProcessAffinityMask();
// Restricts the calling thread to the CPUs of the mask; false when none of
// them is usable.
bool SetCurrentThreadAffinityMask(std::uint64_t mask);

}  // namespace win
