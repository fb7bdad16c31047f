// The channel and the pool's main-thread hand-over against the usual
// standard-library forms (a mutex-guarded deque), measured in the same run.
// The counter `ratio` is our time divided by the baseline's (below 1: faster).
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "XEL_Channel.h"
#include "XEL_Threads.h"
#include "bench_compare.h"

namespace {

constexpr int kMessages = 20000;
constexpr std::uint32_t kPayload = 64;

// One thread posts kMessages payloads, this thread reads them all.
void ChannelRun() {
  XELChannel channel;
  std::thread poster([&] {
    std::uint8_t payload[kPayload] = {};
    for (int i = 0; i < kMessages; ++i) channel.Post(i, payload, kPayload);
  });
  for (int seen = 0; seen < kMessages;) {
    if (XELChannelNode* node = channel.Peek()) {
      benchmark::DoNotOptimize(node->Payload()[0]);
      node->MarkConsumed();
      ++seen;
    }
  }
  poster.join();
}

void DequeRun() {
  std::mutex mutex;
  std::deque<std::vector<std::uint8_t>> queue;
  std::thread poster([&] {
    for (int i = 0; i < kMessages; ++i) {
      std::vector<std::uint8_t> payload(kPayload);
      std::lock_guard lock(mutex);
      queue.push_back(std::move(payload));
    }
  });
  for (int seen = 0; seen < kMessages;) {
    std::vector<std::uint8_t> payload;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) continue;
      payload = std::move(queue.front());
      queue.pop_front();
    }
    benchmark::DoNotOptimize(payload[0]);
    ++seen;
  }
  poster.join();
}

void BM_ChannelHandOver(benchmark::State& state) {
  bench::Compare(state, ChannelRun, DequeRun, 5);
}
BENCHMARK(BM_ChannelHandOver)->Unit(benchmark::kMillisecond);

// kMessages main-thread tasks, queued kBurst at a time and run by RunReady
// (as the main window runs them when the pool's message arrives).
constexpr int kBurst = 20;

void PoolRun(XELMultiThread& pool, XELMultiThreadGroup* group) {
  static int counter = 0;
  for (int round = 0; round < kMessages / kBurst; ++round) {
    for (int i = 0; i < kBurst; ++i)
      pool.Submit(pool.NewTask(
          nullptr, group, [](void* d, XELMultiThreadTask*) { ++*static_cast<int*>(d); }, &counter));
    pool.RunReady();
  }
  benchmark::DoNotOptimize(counter);
}

void FunctionQueueRun() {
  static int counter = 0;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  for (int round = 0; round < kMessages / kBurst; ++round) {
    for (int i = 0; i < kBurst; ++i) {
      std::lock_guard lock(mutex);
      queue.emplace_back([] { ++counter; });
    }
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) break;
        call = std::move(queue.front());
        queue.pop_front();
      }
      call();
    }
  }
  benchmark::DoNotOptimize(counter);
}

void BM_PoolMainThreadTasks(benchmark::State& state) {
  XELMultiThread pool;
  XELMultiThreadGroup* group = pool.AddGroup(-256);
  bench::Compare(
      state, [&] { PoolRun(pool, group); }, FunctionQueueRun, 5);
}
BENCHMARK(BM_PoolMainThreadTasks)->Unit(benchmark::kMillisecond);

}  // namespace
