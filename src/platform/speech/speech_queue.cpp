/*
 * Hands calls from any thread to the one that owns the queue: posts are stored under a mutex, then
 * run in order on the thread that pumps, outside the lock. A process-wide window pump is kept and
 * run the same way.
 */
#include "speech_queue.h"

#include <chrono>

namespace speech {

namespace {
std::mutex g_pumpMutex;
std::function<void()> g_windowPump;
}  // namespace

std::shared_ptr<OwnerQueue> OwnerQueue::Current() {
  // Shared ownership, so holders elsewhere can still post after this thread has ended.
  thread_local std::shared_ptr<OwnerQueue> queue = std::make_shared<OwnerQueue>();
  return queue;
}

void OwnerQueue::Post(std::function<void()> call) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    waker = waker_;
  }
  cond_.notify_all();
  if (waker) waker();
}

std::int32_t OwnerQueue::RunPending() {
  std::int32_t count = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return count;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // Run unlocked, so the call may itself post; what it posts is run by this same loop before it
    // returns.
    call();
    ++count;
  }
}

std::int32_t OwnerQueue::WaitAndRun(std::int32_t milliseconds) {
  {
    std::unique_lock lock(mutex_);
    cond_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !calls_.empty(); });
  }
  return RunPending();
}

void OwnerQueue::SetWaker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void SetWindowPump(std::function<void()> pump) {
  std::lock_guard lock(g_pumpMutex);
  g_windowPump = std::move(pump);
}

void RunWindowPump() {
  std::function<void()> pump;
  {
    std::lock_guard lock(g_pumpMutex);
    pump = g_windowPump;
  }
  if (pump) pump();
}

}  // namespace speech
