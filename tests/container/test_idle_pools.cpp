// The threads the program keeps for its whole run, left idle, use no
// processor time: the main window's worker pool (one worker, its two groups
// and its timer thread), its statistics timer (5 ticks a second, off until
// automatic reading), and the containers' shared coding pool after it coded
// a burst of clusters.
//
// The assertion bounds work, not speed: the processor time the whole
// process spends while it waits a second for a state (a timed entry of the
// pool's own timer coming due) must stay below 5 ms. A thread that polls
// (wakes every millisecond to look, spins near a deadline) spends that
// much and more however fast the machine, and more on a busy one; a thread
// that sleeps until woken spends nothing, however slow the machine.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "XEL_ClusterPool.h"
#include "XEL_Compress.h"
#include "core/XEL_Threads.h"
#include "core/XEL_Timing.h"

namespace {

// Seconds of processor time in a second. A thread waking every millisecond
// spends about 20 ms of it on a loaded machine (10 to 20 µs a wake-up); a
// sleeping one spends nothing.
constexpr double kQuiet = 0.005;

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Set by a pool callback; the test thread sleeps on it.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  void Raise() {
    {
      std::lock_guard hold(mutex);
      ++count;
    }
    cv.notify_all();
  }
  bool WaitFor(int n, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock hold(mutex);
    return cv.wait_for(hold, bound, [&] { return count >= n; });
  }
};

void Raise(void* data, XELMultiThreadTask*) {
  static_cast<Signal*>(data)->Raise();
}

void RaiseTimed(void* argument, XELMultiThreadTaskTime*) {
  static_cast<Signal*>(argument)->Raise();
}

TEST(IdlePools, TheProgramsPoolsUseNoProcessorTimeWhileIdle) {
  // As the main window builds its pool and its statistics timer.
  XELMultiThread pool;
  XELMultiThreadItem* worker = pool.AddWorker();
  pool.AddGroup(-256);
  XELMultiThreadGroup* workers = pool.AddGroup(256);
  pool.StartTimer();
  XELTimer statistics(2, [] {});
  statistics.SetRate(5);
  statistics.SetPrecise(false);

  // Work for each pool first, so that every thread has run and gone idle.
  Signal ran;
  constexpr int kTasks = 50;
  for (int i = 0; i < kTasks; ++i) pool.Submit(pool.NewTask(nullptr, workers, Raise, &ran));
  ASSERT_TRUE(ran.WaitFor(kTasks));
  XELClusterPool& coders = XELClusterPool::Shared(std::max<std::uint32_t>(2, XELContainer::DefaultWorkers()));
  std::vector<std::shared_ptr<XELClusterJob>> jobs;
  for (int i = 0; i < 16; ++i) {
    auto job = std::make_shared<XELClusterJob>();
    job->work = [](XELClusterJob& j) { j.block.assign(64 * 1024, 7); };
    coders.Submit(job);
    jobs.push_back(job);
  }
  for (auto& job : jobs) job->Wait();

  // The worker goes to sleep after its idle passes; the coders give their
  // memory back after a second without work, inside the measured second or
  // before it: both are part of going idle.
  const auto asleepBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (worker->IdleMark() != 16 && std::chrono::steady_clock::now() < asleepBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(worker->IdleMark(), 16u) << "the worker never went to sleep";

  // A second of the pool's own timer, measured again (at most 30 times)
  // until one is quiet: the coders give their memory back after a second
  // without work, which may fall into the first.
  double spent = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    Signal due;
    const double before = ProcessSeconds();
    pool.AddTimedTask(0, nullptr, RaiseTimed, &due, XELMultiThread::Now() + 1000 * pool.TicksPerMillisecond());
    ASSERT_TRUE(due.WaitFor(1));
    spent = ProcessSeconds() - before;
    if (spent < kQuiet) break;
  }
  EXPECT_LT(spent, kQuiet) << "processor time spent by idle pools over a second: " << spent * 1e3 << " ms";
}

}  // namespace
