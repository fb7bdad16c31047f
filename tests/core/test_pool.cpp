/*
 * Exercises the thread pool from outside: tasks go from NewTask through Submit into prioritised
 * groups and are run by workers or, for the groups with negative priority, by the test thread
 * calling RunReady; timed entries run from the pool's timer. Callbacks report through a locked Log
 * or atomics, and WaitFor polls these until they reach the expected state. Where order matters,
 * GateTask first parks a worker so that the queues can be filled before it picks again. Data
 * handed to a callback is a raw pointer, mostly to a test's locals, so it has to outlive the last
 * call that uses it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/XEL_Threads.h"
#include "platform/win/win_post.h"

namespace {

// Waits (bounded) until the condition holds; the pool works on its own threads.
template <class F>
bool WaitFor(F condition, int seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A log of task marks written from any thread.
struct Log {
  std::mutex mutex;
  std::vector<int> marks;
  void Add(int v) {
    std::lock_guard lock(mutex);
    marks.push_back(v);
  }
  std::vector<int> Get() {
    std::lock_guard lock(mutex);
    return marks;
  }
};

struct Mark {
  Log* log;
  int value;
};

void MarkTask(void* data, XELMultiThreadTask*) {
  auto* m = static_cast<Mark*>(data);
  m->log->Add(m->value);
}

// Holds a worker until the test opens the gate.
void GateTask(void* data, XELMultiThreadTask*) {
  auto* gate = static_cast<std::atomic<int>*>(data);
  // The gate reads 0 for not started, 1 for worker inside and 2 for open. A test must see 1 before
  // it stores 2: opened earlier, the gate would be set back to 1 here and the loop would never
  // end.
  gate->store(1);
  while (gate->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Counted : XELMultiThreadTaskVarData {
  explicit Counted(std::atomic<int>* n) : n_(n) {}
  ~Counted() override { n_->fetch_add(1); }
  std::atomic<int>* n_;
};

void Submit(XELMultiThread& pool, XELMultiThreadGroup* group, XELMultiThreadProc proc, void* data,
            XELMultiThreadDisp* batch = nullptr) {
  XELMultiThreadTask* task = pool.NewTask(nullptr, group, proc, data);
  // The batch has to be set before Submit, since a worker may take and finish the task as soon as
  // it is queued.
  task->SetBatch(batch);
  pool.Submit(task);
}

}  // namespace

TEST(Pool, WorkerAndMainThreadGroupsAreServedByPriority) {
  XELMultiThread pool;
  Log log;
  pool.AddWorker();
  // The groups are created low priority first, so the order of creation cannot produce the
  // expected result by itself. The smaller magnitude is served first on both sides: 1 before 256,
  // and -1 before -256.
  XELMultiThreadGroup* low = pool.AddGroup(256);
  XELMultiThreadGroup* high = pool.AddGroup(1);
  XELMultiThreadGroup* mainLow = pool.AddGroup(-256);
  XELMultiThreadGroup* mainHigh = pool.AddGroup(-1);

  // Keep the only worker busy while both groups fill up.
  std::atomic<int> gate{0};
  Submit(pool, low, GateTask, &gate);
  ASSERT_TRUE(WaitFor([&] { return gate.load() == 1; }));
  Mark m256{&log, 256}, m1{&log, 1}, mm256{&log, -256}, mm1{&log, -1};
  Submit(pool, low, MarkTask, &m256);
  Submit(pool, high, MarkTask, &m1);
  gate.store(2);
  ASSERT_TRUE(WaitFor([&] { return log.Get().size() == 2; }));
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 256}));

  Submit(pool, mainLow, MarkTask, &mm256);
  Submit(pool, mainHigh, MarkTask, &mm1);
  // Among equal priorities the group that became ready last is served first.
  XELMultiThreadGroup* mainHighToo = pool.AddGroup(-1);
  Mark mm1b{&log, -2};
  Submit(pool, mainHighToo, MarkTask, &mm1b);
  // Nothing runs the three main-thread tasks until this call. It takes -2 first, because its group
  // became ready after the other group of priority -1, then -1, and -256 last.
  pool.RunReady();
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 256, -2, -1, -256}));
}

namespace {
struct Relay {
  XELMultiThread* pool;
  XELMultiThreadGroup* main;
  Log* log;
  Mark marks[2];
};
}  // namespace

TEST(Pool, OneMainThreadRequestIsOutstandingAtATime) {
  XELMultiThread pool;
  std::atomic<int> requests{0};
  pool.SetMainThreadCallback([&] { requests.fetch_add(1); });
  pool.AddWorker();
  XELMultiThreadGroup* work = pool.AddGroup(256);
  XELMultiThreadGroup* main = pool.AddGroup(-256);
  Log log;
  Relay relay{&pool, main, &log, {{&log, 1}, {&log, 2}}};
  Submit(
      pool, work,
      [](void* data, XELMultiThreadTask* parent) {
        auto* r = static_cast<Relay*>(data);
        for (auto& m : r->marks) r->pool->Submit(r->pool->NewTask(parent, r->main, MarkTask, &m));
      },
      &relay);
  ASSERT_TRUE(WaitFor([&] { return requests.load() == 1 && pool.MainThreadSignalled(); }));
  // A second request that should not come has no state to wait on: the
  // workers are given a moment in which it would.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(requests.load(), 1);   // the second result did not ask again
  EXPECT_TRUE(log.Get().empty());  // main-thread tasks wait for the main thread

  pool.RunReady();
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(pool.MainThreadSignalled());
  Mark third{&log, 3};
  // The request count is checked right after this call without a wait, so the callback has to run
  // inside Submit. The pool may ask again because RunReady has taken the earlier signal down.
  Submit(pool, main, MarkTask, &third);
  EXPECT_EQ(requests.load(), 2);  // emptied groups ask again
  pool.RunReady();
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 2, 3}));
}

TEST(Pool, ProgramCallbackPostsThePoolMessageToTheMainWindow) {
  std::vector<std::uint32_t> posted;
  win::SetMainWindowPoster([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) { posted.push_back(msg); });
  XELMultiThread pool;
  pool.SetMainThreadCallback(XELMultiThread::PostToMainWindow());
  XELMultiThreadGroup* main = pool.AddGroup(-256);
  Log log;
  Mark a{&log, 1}, b{&log, 2};
  Submit(pool, main, MarkTask, &a);
  Submit(pool, main, MarkTask, &b);
  // The poster is set for the whole process and holds a reference to the local vector, so it is
  // taken down before the test returns. Two submissions have left one message, 0x8000 + 0x1008 =
  // 0x9008, because the first request was still outstanding.
  win::SetMainWindowPoster(nullptr);
  EXPECT_EQ(posted, (std::vector<std::uint32_t>{0x8000 + 0x1008}));
  pool.RunReady();
  EXPECT_EQ(log.Get().size(), 2u);
}

TEST(Pool, BatchesCountDownEvenWhenTasksThrowAndAreFreedWhenDoneAndLetGo) {
  XELMultiThread pool;
  pool.AddWorker();
  pool.AddWorker();
  XELMultiThreadGroup* work = pool.AddGroup(256);
  std::atomic<int> ran{0};
  std::atomic<int> payloads{0};

  XELMultiThreadLink link;
  XELMultiThreadDisp* batch = pool.NewBatch(true, &link);
  ASSERT_EQ(link.Get(), batch);
  for (int i = 0; i < 20; ++i) {
    XELMultiThreadTask* task = pool.NewTask(
        nullptr, work,
        [](void* data, XELMultiThreadTask* t) {
          // Counts before it may throw, so all 20 runs are seen although the ten with an odd
          // Value1 end in an exception.
          static_cast<std::atomic<int>*>(data)->fetch_add(1);
          if (t->Value1 % 2 == 1) throw std::runtime_error("task failed");
        },
        &ran);
    task->Value1 = static_cast<std::uint32_t>(i);
    task->AddData()->Data = std::make_unique<Counted>(&payloads);
    task->SetBatch(batch);
    pool.Submit(task);
  }
  ASSERT_TRUE(WaitFor([&] { return batch->Count() == 0; }));
  EXPECT_EQ(ran.load(), 20);
  // Checked without a further wait, so a task's data must be destroyed before its batch counts it
  // down, for the throwing tasks too.
  EXPECT_EQ(payloads.load(), 20);
  // Held, the finished batch stays for its holder; let go, it is freed (the
  // leak checker of the sanitizer build sees the rest).
  EXPECT_EQ(link.Get(), batch);
  EXPECT_FALSE(batch->Cancelled());
  // Letting go of a finished batch frees it, so the batch pointer must not be used after this
  // line.
  link.Replace(nullptr);
  EXPECT_EQ(link.Get(), nullptr);

  // A batch kept by its holder is reusable: cancelled while its tasks run,
  // uncancelled once the count is back at 0.
  XELMultiThreadDisp* kept = pool.NewBatch(false);
  std::atomic<int> gate{0};
  Submit(pool, work, GateTask, &gate, kept);
  ASSERT_TRUE(WaitFor([&] { return gate.load() == 1; }));
  kept->Cancel();
  EXPECT_TRUE(kept->Cancelled());
  EXPECT_EQ(kept->Count(), 1);
  gate.store(2);
  ASSERT_TRUE(WaitFor([&] { return kept->Count() == 0; }));
  EXPECT_FALSE(kept->Cancelled());
}

TEST(Pool, ReplacingTheHeldBatchCancelsTheOldOne) {
  XELMultiThread pool;
  pool.AddWorker();
  XELMultiThreadGroup* work = pool.AddGroup(256);
  XELMultiThreadLink link;
  XELMultiThreadDisp* first = pool.NewBatch(true, &link);
  std::atomic<int> gate{0};
  struct Seen {
    std::atomic<int>* gate;
    std::atomic<bool> cancelled{false};
  } seen{&gate};
  Submit(
      pool, work,
      [](void* data, XELMultiThreadTask* task) {
        auto* s = static_cast<Seen*>(data);
        // Returns only after the gate is set to 2, which the test does after replacing the batch,
        // so the flag read next must already show the cancellation.
        GateTask(s->gate, task);
        s->cancelled.store(task->Cancelled());  // what a scaler checks between steps
      },
      &seen, first);
  ASSERT_TRUE(WaitFor([&] { return gate.load() == 1; }));
  // Passing a link that already holds a batch cancels that batch as the new one takes its place.
  // The first pointer is not used again, since the link no longer holds it.
  XELMultiThreadDisp* second = pool.NewBatch(true, &link);
  EXPECT_EQ(link.Get(), second);
  gate.store(2);
  ASSERT_TRUE(WaitFor([&] { return seen.cancelled.load(); }));
}

TEST(Pool, TimedEntriesRunInDueOrderAndAtOnceWhenCancelled) {
  XELMultiThread pool;
  pool.StartTimer();
  EXPECT_EQ(pool.Frequency(), win::QueryPerformanceFrequency());
  Log log;
  struct Entry {
    Log* log;
    int value;
    std::int64_t ranAt = 0;
  };
  auto proc = [](void* arg, XELMultiThreadTaskTime*) {
    auto* e = static_cast<Entry*>(arg);
    // A plain field is enough: it is written before Add takes the log's mutex, and the test reads
    // it only after Get has seen the mark under the same mutex.
    e->ranAt = XELMultiThread::Now();
    e->log->Add(e->value);
  };
  std::int64_t now = XELMultiThread::Now();
  std::int64_t ms = pool.TicksPerMillisecond();
  Entry late{&log, 30}, early{&log, 10};
  // The later entry is added first, so the expected 10, 30 can come only from sorting by due time.
  pool.AddTimedTask(0, nullptr, proc, &late, now + 30 * ms);
  pool.AddTimedTask(0, nullptr, proc, &early, now + 10 * ms);
  ASSERT_TRUE(WaitFor([&] { return log.Get().size() == 2; }));
  EXPECT_EQ(log.Get(), (std::vector<int>{10, 30}));
  EXPECT_GE(early.ranAt, now + 10 * ms);
  EXPECT_GE(late.ranAt, now + 30 * ms);

  // Entries an hour away run as soon as their batch is cancelled; equal due
  // times run newest first.
  XELMultiThreadDisp* pacer = pool.NewBatch(false);
  Entry a{&log, 1}, b{&log, 2};
  std::int64_t hour = now + 3600 * 1000 * ms;
  pool.AddTimedTask(0, pacer, proc, &a, hour);
  pool.AddTimedTask(0, pacer, proc, &b, hour);
  // A callback that throws still counts its batch down.
  pool.AddTimedTask(
      0, pacer, [](void*, XELMultiThreadTaskTime*) { throw std::runtime_error("entry failed"); }, nullptr, hour + ms);
  EXPECT_EQ(pacer->Count(), 3);
  pacer->Cancel();
  ASSERT_TRUE(WaitFor([&] { return log.Get().size() == 4; }));
  EXPECT_EQ(log.Get(), (std::vector<int>{10, 30, 2, 1}));
  // A separate wait, because a mark is written inside the callback, before the entry is counted
  // down, and the throwing entry never shows in the log.
  ASSERT_TRUE(WaitFor([&] { return pacer->Count() == 0; }));
  EXPECT_FALSE(pacer->Cancelled());
}

TEST(Pool, TimerWaitsAreRoundedDownAndBounded) {
  struct Case {
    std::int64_t ticks;
    std::uint32_t ms;
  } cases[] = {
      {0, 1},
      {-5, 1},
      {999'999, 1},
      {2'500'000, 2},
      {60'000'000'000, 60'000},
      {std::int64_t{50} * 24 * 3600 * 1'000'000'000, 4294967294u},  // 50 days
  };
  // The factor 1e-6 makes a tick a nanosecond: 2,500,000 ticks are 2.5 ms and give 2, while
  // 999,999 would give 0 and is raised to 1. Fifty days are 4,320,000,000 ms, more than 32 bits
  // hold, so the result is capped at 4294967294, one below the value Win32 takes as an infinite
  // wait.
  for (const auto& c : cases) EXPECT_EQ(XELMultiThreadTime::WaitMilliseconds(c.ticks, 0, 1e-6), c.ms) << c.ticks;
}

TEST(Pool, ArenaAlignsSmallPiecesAndGivesBigOnesABlockOfTheirOwn) {
  XELMultiThread pool;
  XELMultiThreadGroup* main = pool.AddGroup(-1);
  XELMultiThreadTask* task = pool.NewTask(nullptr, main, MarkTask, nullptr);
  auto* a = static_cast<char*>(task->Alloc(1));
  auto* b = static_cast<char*>(task->Alloc(1));
  // A one-byte piece takes up a pointer's whole alignment, 8 bytes on a usual 64-bit build, so the
  // next piece starts aligned for a pointer.
  EXPECT_EQ(b - a, static_cast<std::ptrdiff_t>(alignof(void*)));
  // Fill the record's arena and spill into standard and exact blocks; the
  // memory is usable and all of it goes with the task (ASan checks both).
  for (int i = 0; i < 40; ++i) std::memset(task->Alloc(300), i, 300);
  std::memset(task->Alloc(pool.BlockSize() * 3), 0xAB, pool.BlockSize() * 3);
  std::memset(task->Alloc(100), 1, 100);
  std::atomic<int> destroyed{0};
  for (int i = 0; i < 3; ++i) task->AddData()->Data = std::make_unique<Counted>(&destroyed);
  EXPECT_EQ(task->DataCount(), 3u);
  pool.FreeTaskRecord(task);
  EXPECT_EQ(destroyed.load(), 3);
}

TEST(Pool, SleepingWorkerWakesForNewWorkAndChildrenInheritFromParents) {
  XELMultiThread pool;
  XELMultiThreadItem* worker = pool.AddWorker();
  XELMultiThreadGroup* work = pool.AddGroup(256);
  // A lone idle worker polls for a few milliseconds, then sleeps.
  ASSERT_TRUE(WaitFor([&] { return worker->IdleMark() == 16; }));

  struct Tree {
    XELMultiThread* pool;
    XELMultiThreadGroup* group;
    std::atomic<int> done{0};
    std::atomic<std::uint32_t> childValue{0};
  } tree{&pool, work};
  XELMultiThreadDisp* batch = pool.NewBatch(false);
  XELMultiThreadTask* root = pool.NewTask(
      nullptr, work,
      [](void* data, XELMultiThreadTask* parent) {
        auto* t = static_cast<Tree*>(data);
        for (int i = 0; i < 50; ++i) {
          XELMultiThreadTask* child = t->pool->NewTask(
              parent, t->group,
              [](void* d, XELMultiThreadTask* c) {
                auto* tr = static_cast<Tree*>(d);
                // Encodes both inherited values in one number: 7 from the root's Value1 plus 1000
                // when the batch came along makes 1007. Every child stores the same number, so the
                // order in which they run does not matter.
                tr->childValue.store(c->Value1 + (c->Batch() != nullptr ? 1000 : 0));
                tr->done.fetch_add(1);
              },
              t);
          t->pool->Submit(child);
        }
      },
      &tree);
  root->Value1 = 7;
  root->SetBatch(batch);
  pool.Submit(root);
  ASSERT_TRUE(WaitFor([&] { return tree.done.load() == 50; }));
  EXPECT_EQ(tree.childValue.load(), 1007u);
  ASSERT_TRUE(WaitFor([&] { return batch->Count() == 0; }));
}

TEST(Pool, ShutdownStopsEveryThreadAndFreesPendingWorkUncalled) {
  std::atomic<int> payloads{0};
  std::atomic<int> calls{0};
  {
    XELMultiThread pool;
    pool.AddWorker();
    pool.AddWorker();
    pool.StartTimer(true);
    XELMultiThreadGroup* main = pool.AddGroup(-256);
    // The 0x1 keeps the second worker off this group. The counting task queued behind the gate has
    // to be still pending when Shutdown begins, or calls would not stay 0.
    XELMultiThreadGroup* work = pool.AddGroup(256, 0x1);
    std::atomic<int> gate{0};
    Submit(pool, work, GateTask, &gate);
    ASSERT_TRUE(WaitFor([&] { return gate.load() == 1; }));
    auto count = [](void* d, XELMultiThreadTask*) { static_cast<std::atomic<int>*>(d)->fetch_add(1); };
    for (XELMultiThreadGroup* g : {main, work}) {
      XELMultiThreadTask* task = pool.NewTask(nullptr, g, count, &calls);
      task->AddData()->Data = std::make_unique<Counted>(&payloads);
      pool.Submit(task);
    }
    XELMultiThreadDisp* batch = pool.NewBatch(false);
    pool.AddTimedTask(
        0, batch, [](void* d, XELMultiThreadTaskTime*) { static_cast<std::atomic<int>*>(d)->fetch_add(1); }, &calls,
        XELMultiThread::Now() + pool.TicksPerMillisecond() * 3'600'000);
    // Shutdown waits for the worker inside the gate and blocks this thread, so another thread has
    // to open it.
    std::thread opener([&] {
      // Meant to open once Shutdown waits, which shows nothing outside:
      // opened earlier, the test still passes through the same ends.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.store(2);  // lets the worker reach its next pass
    });
    // Called here and not left to the destructor: the gate is declared after the pool and so is
    // destroyed before it, while a worker may use it until Shutdown returns.
    pool.Shutdown();
    opener.join();
    EXPECT_EQ(pool.WorkerCount(), 0u);
    EXPECT_EQ(payloads.load(), 2);
    pool.Shutdown();  // the destructor's second call finds nothing to do
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST(Pool, StressManyWorkersWithMainThreadFollowUps) {
  XELMultiThread pool;
  std::atomic<int> requests{0};
  pool.SetMainThreadCallback([&] { requests.fetch_add(1); });
  for (int i = 0; i < 4; ++i) pool.AddWorker();
  pool.StartTimer();
  struct Shared {
    XELMultiThread* pool;
    XELMultiThreadGroup* groups[3];
    XELMultiThreadGroup* main;
    std::atomic<int> worked{0};
    int followUps = 0;  // main thread only
  } s{&pool, {pool.AddGroup(1), pool.AddGroup(16, 0x3), pool.AddGroup(256, 0xC)}, pool.AddGroup(-256)};
  constexpr int kTasks = 2000;
  for (int i = 0; i < kTasks; ++i) {
    XELMultiThreadTask* task = pool.NewTask(
        nullptr, s.groups[i % 3],
        [](void* d, XELMultiThreadTask* parent) {
          auto* sh = static_cast<Shared*>(d);
          sh->worked.fetch_add(1);
          std::memset(parent->Alloc(64), 0, 64);
          XELMultiThreadTask* follow = sh->pool->NewTask(
              parent, sh->main, [](void* d2, XELMultiThreadTask*) { ++static_cast<Shared*>(d2)->followUps; }, sh);
          sh->pool->Submit(follow);
        },
        &s);
    pool.Submit(task);
  }
  ASSERT_TRUE(WaitFor([&] {
    // The test thread plays the main thread here and drains only when signalled, so a lost signal
    // would leave followUps short and end in the timeout. Running every follow-up on this thread
    // is also why that counter needs no atomic.
    if (pool.MainThreadSignalled()) pool.RunReady();
    return s.followUps == kTasks;
  }));
  EXPECT_EQ(s.worked.load(), kTasks);
  EXPECT_LE(requests.load(), kTasks);
}

namespace {
std::atomic<int> g_blocks{0};
void* CountingAlloc(std::size_t size) {
  g_blocks.fetch_add(1);
  return std::malloc(size);
}
void CountingFree(void* block) {
  std::free(block);
}

struct Chain {
  XELMultiThread* pool;
  XELMultiThreadGroup* group;
  std::atomic<int> left{3000};
};

void ChainStep(void* d, XELMultiThreadTask* parent) {
  auto* c = static_cast<Chain*>(d);
  std::memset(parent->Alloc(2000), 0, 2000);  // spills into a standard block
  // fetch_sub returns the old value, so the step that reads 1 is the last of 3000: it leaves 0 and
  // submits no successor.
  if (c->left.fetch_sub(1) <= 1) return;
  c->pool->Submit(c->pool->NewTask(parent, c->group, ChainStep, c));
}
}  // namespace

// A worker's own finished records and arena blocks come back to it, so a
// steady chain of tasks allocates nothing once it runs.
TEST(Pool, SteadyChainOfTasksReusesRecordsAndBlocks) {
  XELMultiThread pool;
  pool.AddWorker();
  XELMultiThreadGroup* work = pool.AddGroup(256);
  Chain chain{&pool, work};
  // Installed after the pool, worker and group exist, so that their setup is not counted.
  XELAllocHook previous = XELSetAllocHook({CountingAlloc, CountingFree});
  g_blocks.store(0);
  Submit(pool, work, ChainStep, &chain);
  ASSERT_TRUE(WaitFor([&] { return chain.left.load() <= 0; }));
  int blocks = g_blocks.load();
  XELSetAllocHook(previous);
  // Each of the 3000 steps needs a record and spills past its arena, so without reuse the count
  // would run into the thousands.
  EXPECT_LT(blocks, 10);
}
