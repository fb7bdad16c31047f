// The message queue of a thread that owns speech drivers. Engine events
// (words reached, end of speech) are posted to the owner's queue from the
// engine's threads and run on the owner's thread when it pumps, never inside
// a call of its own that posted them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace speech {

class OwnerQueue {
 public:
  // The queue of the calling thread, made on first use.
  static std::shared_ptr<OwnerQueue> Current();

  // From any thread. The waker, when set, is called after the post, so that
  // a thread that sleeps in another loop (the window system's) comes to
  // pump.
  void Post(std::function<void()> call);
  // Runs everything pending on the calling thread (the owner); the number run.
  std::int32_t RunPending();
  // Waits up to the time-out for a post, then runs what is pending.
  std::int32_t WaitAndRun(std::int32_t milliseconds);
  void SetWaker(std::function<void()> waker);

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> calls_;
  std::function<void()> waker_;
};

// The window system's pump for threads that also have windows: installed by
// the application, run by the drivers' pumps after the queue. Empty in
// engine programs.
void SetWindowPump(std::function<void()> pump);
void RunWindowPump();

}  // namespace speech
