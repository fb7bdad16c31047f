/*
 * Runs callbacks on worker threads, on the main thread and at set times, with one spin lock over
 * the lists they share. A task goes from NewTask through Submit into its group's ready list;
 * workers take those of positive priority in XELMultiThreadItem::Execute, RunReady those of
 * negative priority. Both run the callback without the lock and free the task on their next pass,
 * when FinishList also counts down its batch. Timed entries wait in a list of their own for the
 * timer thread. Shutdown clears the workers' run flags, stops the timer, then the workers, and
 * frees what is left.
 */
#include "XEL_Threads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/win/win_post.h"

namespace {

// Arena pieces are aligned for pointers: payload nodes hold them.
constexpr std::uint32_t kAlign = alignof(void*);

// Works because kAlign is a power of two. With 8-byte pointers 13 becomes (13 + 7) & ~7 = 16,
// while 16 stays 16.
constexpr std::uint32_t RoundUp(std::uint32_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace

// Doubly linked lists threaded through the items' own next_ and prev_, so filing an item allocates
// nothing and removing one needs no search. An item can be in one such list at a time, and the
// pool's lists are changed under its lock.
struct XELPoolLists {
  template <class T>
  static void Append(T*& first, T*& last, T* item) {
    item->next_ = nullptr;
    item->prev_ = last;
    if (last != nullptr)
      last->next_ = item;
    else
      first = item;
    last = item;
  }

  // The item must be in the very list whose ends are passed: a missing neighbour is taken to mean
  // that the item is that end, and the end is overwritten.
  template <class T>
  static void Remove(T*& first, T*& last, T* item) {
    if (item->prev_ != nullptr)
      item->prev_->next_ = item->next_;
    else
      first = item->next_;
    if (item->next_ != nullptr)
      item->next_->prev_ = item->prev_;
    else
      last = item->prev_;
    item->next_ = item->prev_ = nullptr;
  }
};

namespace {

// Holds the pool lock for a scope; callers may hand the guard on to an
// unlock-and-wake, after which the destructor releases nothing.
class PoolLock {
 public:
  explicit PoolLock(XELSpinLockWord& word) { XELSpinLock::Lock(word, guard); }
  ~PoolLock() { XELSpinLock::Unlock(guard); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  XELSpinLockGuard guard;
};

}  // namespace

// ---- task records and their arenas ----

struct XELMultiThreadTask::ArenaBlock {
  ArenaBlock* next;
  // Start of the unused part; `free` counts the bytes from here to the end of the block.
  std::uint8_t* cursor;
  std::uint32_t free;
  std::uint32_t size;  // the whole block, header included
};

namespace {
// Both headers are rounded up so that the first piece handed out behind them starts on a pointer
// boundary.
constexpr std::uint32_t kBlockHeader = RoundUp(sizeof(XELMultiThreadTask::ArenaBlock));
constexpr std::uint32_t kTaskHeader = RoundUp(sizeof(XELMultiThreadTask));
}  // namespace

// Takes memory from the tail of the task's own record first, then from a block with room, then
// from a new block. Pieces are not given back singly: they last until Release. No lock is taken,
// so one thread at a time may allocate for a task.
void* XELMultiThreadTask::Alloc(std::uint32_t n) {
  auto take = [n](std::uint8_t*& cursor, std::uint32_t& freeBytes) {
    std::uint8_t* p = cursor;
    // The callers compare the unrounded n with the free bytes, so the rounded step may be larger
    // than what is left. With n = 5 and 6 bytes free, 8 is cut to 6 and the count cannot wrap
    // below zero.
    std::uint32_t step = std::min(RoundUp(n), freeBytes);
    cursor += step;
    freeBytes -= step;
    return static_cast<void*>(p);
  };
  if (n <= free_) return take(cursor_, free_);
  for (ArenaBlock* b = blocks_; b != nullptr; b = b->next)
    if (n <= b->free) return take(b->cursor, b->free);

  if (std::uint64_t{n} + kBlockHeader < blockSize_) {
    void* raw = nullptr;
    // The worker's spare blocks all have the pool's standard size, so a task with another block
    // size must not take one.
    if (worker_ != nullptr && blockSize_ == pool_->blockSize_ && !worker_->spareBlocks_.empty()) {
      raw = worker_->spareBlocks_.back();
      worker_->spareBlocks_.pop_back();
    } else {
      raw = XELAllocBlock(blockSize_);
    }
    auto* block = static_cast<ArenaBlock*>(raw);
    block->next = blocks_;
    block->cursor = static_cast<std::uint8_t*>(raw) + kBlockHeader;
    block->free = blockSize_ - kBlockHeader;
    block->size = blockSize_;
    blocks_ = block;
    return take(block->cursor, block->free);
  }

  // Larger than a standard block: a block of its own, full at once, at the
  // end of the chain.
  void* raw = XELAllocBlock(std::size_t{n} + kBlockHeader);
  auto* block = static_cast<ArenaBlock*>(raw);
  block->next = nullptr;
  block->cursor = static_cast<std::uint8_t*>(raw) + kBlockHeader + n;
  // With no free bytes the search above passes this block by; a request for 0 bytes never gets
  // that far, as the record's tail satisfies it.
  block->free = 0;
  block->size = n + kBlockHeader;
  ArenaBlock** tail = &blocks_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = block;
  return static_cast<std::uint8_t*>(raw) + kBlockHeader;
}

XELMultiThreadTaskNode* XELMultiThreadTask::AddData() {
  // The node lives in arena memory and is never deleted; Release calls its destructor by hand
  // before the blocks go.
  auto* node = new (Alloc(sizeof(XELMultiThreadTaskNode))) XELMultiThreadTaskNode();
  if (lastNode_ != nullptr)
    lastNode_->Next = node;
  else
    firstNode_ = node;
  lastNode_ = node;
  ++nodeCount_;
  return node;
}

// Moves the task from the list of its old state to that of the new one, with the pool lock held
// when either is a listed state. For Worker, worker_ must be set beforehand, since it names the
// list to join.
void XELMultiThreadTask::SetState(State s) {
  switch (state_) {
    case Ready:
      XELPoolLists::Remove(group_->ready_.First, group_->ready_.Last, this);
      break;
    case Worker:
      XELPoolLists::Remove(worker_->own_.First, worker_->own_.Last, this);
      break;
    case MainThread:
      XELPoolLists::Remove(pool_->mainTasks_.First, pool_->mainTasks_.Last, this);
      break;
    case Free:
      break;
  }
  state_ = s;
  switch (s) {
    case Ready:
      XELPoolLists::Append(group_->ready_.First, group_->ready_.Last, this);
      // Puts the group where workers or RunReady look for work. If it is already filed under this
      // priority the call changes nothing, so it keeps its place.
      group_->SetActive(group_->priority_);
      // Cleared after the removal above, which may still have needed it. Tasks that are ready or
      // on the main thread thus have no worker, and freeing them leaves a worker's unlocked spares
      // alone.
      worker_ = nullptr;
      break;
    case Worker:
      XELPoolLists::Append(worker_->own_.First, worker_->own_.Last, this);
      break;
    case MainThread:
      XELPoolLists::Append(pool_->mainTasks_.First, pool_->mainTasks_.Last, this);
      worker_ = nullptr;
      break;
    case Free:
      break;
  }
}

// Destroys the nodes first, because they lie in the blocks freed after them, and leaves the
// current list last. In both loops the next pointer is read before its owner goes.
void XELMultiThreadTask::Release() {
  for (XELMultiThreadTaskNode* node = firstNode_; node != nullptr;) {
    XELMultiThreadTaskNode* next = node->Next;
    node->~XELMultiThreadTaskNode();
    node = next;
  }
  firstNode_ = lastNode_ = nullptr;
  nodeCount_ = 0;
  while (ArenaBlock* block = blocks_) {
    blocks_ = block->next;
    // A block made to measure for a large request goes back to the heap unless its size happens to
    // match the standard one.
    if (worker_ != nullptr && block->size == pool_->blockSize_)
      worker_->spareBlocks_.push_back(block);
    else
      XELFreeBlock(block);
  }
  SetState(Free);
}

// ---- batches and their holders ----

std::int32_t XELMultiThreadDisp::Count() const {
  PoolLock lock(pool_->lock_);
  return count_;
}

void XELMultiThreadDisp::Cancel() {
  cancelled_.store(true, std::memory_order_release);
  // Pending timed entries of the batch are due now.
  pool_->WakeTimer();
}

XELMultiThreadLink::~XELMultiThreadLink() {
  Replace(nullptr);
}

// Lets go of the held batch, cancelling it, and then takes hold of the new one; null just lets go.
// The first load serves to find the pool whose lock is needed, and the second, under that lock,
// decides.
void XELMultiThreadLink::Replace(XELMultiThreadDisp* batch) {
  XELMultiThreadDisp* old = batch_.load(std::memory_order_acquire);
  if (old != nullptr) {
    XELMultiThread* pool = old->pool_;
    PoolLock lock(pool->lock_);
    // The pool may have freed the batch (and cleared this link) meanwhile.
    old = batch_.load(std::memory_order_acquire);
    if (old != nullptr) {
      // Cleared before the test below: if tasks are still pending, the last CountDown finds no
      // holder and frees a batch marked deleteWhenDone_ itself.
      old->holder_ = nullptr;
      old->cancelled_.store(true, std::memory_order_release);
      if (old->deleteWhenDone_ && old->count_ <= 0) pool->FreeBatch(old);
    }
    batch_.store(nullptr, std::memory_order_release);
  }
  if (batch != nullptr) {
    PoolLock lock(batch->pool_->lock_);
    batch->holder_ = this;
    batch_.store(batch, std::memory_order_release);
  }
}

// ---- groups ----

XELMultiThreadGroup::XELMultiThreadGroup(XELMultiThread* pool, std::int32_t priority, std::uint32_t mask)
    : pool_(pool), mask_(mask == 0 ? 0xFFFFFFFFu : mask), priority_(priority) {}

XELMultiThreadGroup::~XELMultiThreadGroup() = default;

// Files the group by v: positive in the workers' list, negative in the main thread's, 0 in
// neither. Needs the pool lock.
void XELMultiThreadGroup::SetActive(std::int32_t v) {
  if (v == active_) return;
  auto unlink = [this](XELMultiThreadGroup*& head) {
    if (activePrev_ != nullptr)
      activePrev_->activeNext_ = activeNext_;
    else
      head = activeNext_;
    if (activeNext_ != nullptr) activeNext_->activePrev_ = activePrev_;
    activeNext_ = activePrev_ = nullptr;
  };
  if (active_ > 0) unlink(pool_->activeWorkers_);
  if (active_ < 0) unlink(pool_->activeMain_);
  active_ = v;
  if (v == 0) return;
  // Smaller magnitudes first; among equal ones the group filed last first.
  XELMultiThreadGroup*& head = v > 0 ? pool_->activeWorkers_ : pool_->activeMain_;
  XELMultiThreadGroup* before = head;
  XELMultiThreadGroup* after = nullptr;
  // For v = 3 and a list of 1, 3, 5 the walk stops at the old 3, so the group goes between 1 and
  // 3. For the main thread the order is -1, -2, -3.
  while (before != nullptr && (v > 0 ? before->active_ < v : before->active_ > v)) {
    after = before;
    before = before->activeNext_;
  }
  activePrev_ = after;
  activeNext_ = before;
  if (after != nullptr)
    after->activeNext_ = this;
  else
    head = this;
  if (before != nullptr) before->activePrev_ = this;
}

// Lists the workers whose bit is in the group's mask, in index order, so the lowest idle one is
// woken first. It must run again under the lock whenever workers come or go, or eligible_ would
// miss some or point to deleted ones.
void XELMultiThreadGroup::RebuildWorkers() {
  eligible_.clear();
  for (std::uint32_t i = 0; i < pool_->WorkerCount(); ++i) {
    XELMultiThreadItem* w = pool_->Worker(i);
    if ((w->bit_ & mask_) != 0) eligible_.push_back(w);
  }
}

// ---- workers ----

XELMultiThreadItem::XELMultiThreadItem(XELMultiThread* pool, std::uint32_t bit, std::uint64_t affinity)
    : pool_(pool), bit_(bit), affinity_(affinity) {}

// The order matters: the thread must be gone before its lists are touched, and freeing the
// leftover tasks adds their records and blocks to the spares, which FreeSpares then returns.
XELMultiThreadItem::~XELMultiThreadItem() {
  if (thread_.joinable()) thread_.join();
  while (XELMultiThreadTask* task = own_.First) pool_->FreeTaskRecord(task);
  FreeSpares();
}

void XELMultiThreadItem::FreeSpares() {
  for (void* r : spareRecords_) XELFreeBlock(r);
  for (void* b : spareBlocks_) XELFreeBlock(b);
  spareRecords_.clear();
  spareBlocks_.clear();
}

// Each pass frees the task of the pass before, takes the first ready task this worker may run and
// runs it unlocked. Without one it polls for a while and then sleeps until woken.
void XELMultiThreadItem::Execute() {
  // Workers yield to the reading loop on the main thread.
  win::SetCurrentThreadPriority(win::ThreadPriority::BelowNormal);
  if (affinity_ != 0) win::SetCurrentThreadAffinityMask(affinity_);
  XELMultiThread& pool = *pool_;
  XELSpinLockGuard guard;
  try {
    while (keepRunning_.load(std::memory_order_acquire)) {
      // TryLock gives null when it got the lock, so this branch is for a lock held elsewhere.
      if (XELSpinLock::TryLock(pool.lock_, guard) != nullptr) {
        // Asleep until the holder lets go: looking again every millisecond
        // costs processor time on a busy machine and answers no sooner. A
        // wake-up that came meanwhile is for the work it looks for next.
        idle_.fetch_add(128);
        XELSpinLock::Lock(pool.lock_, guard);
        wake_.Reset();
        idle_.fetch_sub(128);
      }
      pool.FinishList(own_);
      XELMultiThreadTask* task = nullptr;
      for (XELMultiThreadGroup* g = pool.activeWorkers_; g != nullptr; g = g->activeNext_) {
        if ((g->mask_ & bit_) != 0 && !g->ready_.Empty()) {
          task = g->ready_.First;
          // Set before SetState, which appends the task to this worker's own_ list.
          task->worker_ = this;
          task->SetState(XELMultiThreadTask::Worker);
          break;
        }
      }
      // Passing itself keeps the worker from being chosen for the wake-up; work left in the lists
      // can then go to another idle one.
      pool.UnlockAndWakeOther(guard, this);

      if (task != nullptr) {
        // Zero marks the worker as busy: wake-ups pass it by and the others count it as busyOther.
        idle_.store(0);
        task->runState_.store(XELMultiThreadTask::Running, std::memory_order_release);
        try {
          task->callback_(task->data_, task);
        } catch (...) {
          // A failing task counts as done like any other.
        }
        // The task stays in own_ and is freed under the lock at the start of the next pass, so its
        // data outlives the callback.
        task->runState_.store(XELMultiThreadTask::Done, std::memory_order_release);
        continue;
      }

      bool busyOther = false;
      for (std::uint32_t i = 0; i < pool.WorkerCount(); ++i) {
        XELMultiThreadItem* w = pool.Worker(i);
        if (w != this && w->IdleMark() == 0) busyOther = true;
      }
      std::uint32_t m = idle_.load();
      // The count sets how long to poll before sleeping, about 1 ms a step. While another worker
      // is busy it runs 0, 1, 2, 3, 16: sleep after three short waits. With none busy it runs 0,
      // 4, 5 and so on to 15, then 16: twelve waits. When the others' state changes it switches
      // track, so 9 goes to 1 and 2 goes to 4.
      if (m == 1 || m == 2) {
        m = busyOther ? m + 1 : 4;
      } else if (m == 3) {
        m = busyOther ? 16 : 4;
      } else if (m >= 4 && m <= 14) {
        m = busyOther ? 1 : m + 1;
      } else if (m == 15) {
        // If the lock is not free at the first try, m stays 15 and the same step is tried again
        // after another short wait.
        if (busyOther) {
          m = 1;
        } else if (XELSpinLock::TryLock(pool.lock_, guard) == nullptr) {
          // Going to sleep: groups with nothing queued leave the active list.
          for (XELMultiThreadGroup* g = pool.activeWorkers_; g != nullptr;) {
            // Read first, because SetActive(0) clears the group's links.
            XELMultiThreadGroup* next = g->activeNext_;
            if (g->ready_.Empty()) g->SetActive(0);
            g = next;
          }
          pool.UnlockAndWakeOther(guard, this);
          m = 16;
        }
      } else {
        m = busyOther ? 1 : 4;
      }
      idle_.store(m);
      if (m == 16) {
        // A worker about to sleep for an unknown time keeps no memory in reserve. The spares
        // belong to this thread, so no lock is needed.
        FreeSpares();
        wake_.Wait(win::INFINITE);
        wake_.Reset();
        idle_.store(0);
      } else if (wake_.Wait(1) == win::WAIT_OBJECT_0) {
        wake_.Reset();
        idle_.store(0);
      } else {
        wake_.Reset();
      }
    }
  } catch (...) {
    // Shutdown must never wait forever for this thread.
  }
  // After an exception the lock may still be held here, and keeping it would block the whole pool.
  // After a normal exit the guard is empty.
  XELSpinLock::Unlock(guard);
  // Stored before the signal, so that StopWorkers, once woken by it, finds the flag set.
  finished_.store(true, std::memory_order_release);
  pool.poll_.Set();
}

// ---- the timer thread ----

XELMultiThreadTime::XELMultiThreadTime(XELMultiThread* pool, bool timeCritical)
    : pool_(pool), timeCritical_(timeCritical) {
  // The counter's rate is passed on to the pool as well. At 10,000,000 ticks a second ticksPerMs_
  // is 10,000 and msPerTick_ is 0.0001.
  pool->frequency_ = win::QueryPerformanceFrequency();
  pool->ticksPerMs_ = pool->frequency_ / 1000;
  msPerTick_ = 1000.0 / static_cast<double>(pool->frequency_);
}

XELMultiThreadTime::~XELMultiThreadTime() {
  if (thread_.joinable()) thread_.join();
}

std::uint32_t XELMultiThreadTime::WaitMilliseconds(std::int64_t due, std::int64_t now, double msPerTick) {
  double ms = std::floor(static_cast<double>(due - now) * msPerTick);
  if (!(ms >= 1.0)) return 1;
  if (ms > 4294967294.0) return 4294967294u;
  return static_cast<std::uint32_t>(ms);
}

void XELMultiThreadTime::Execute() {
  if (timeCritical_) win::SetCurrentThreadPriority(win::ThreadPriority::TimeCritical);
  win::Event& event = *pool_->timerEvent_;
  try {
    while (running_.load(std::memory_order_acquire)) {
      // Asked anew on each pass, since an entry added meanwhile may be due earlier; 0 means that
      // there is none.
      std::int64_t due = pool_->NextTimedTaskTime();
      if (due == 0) {
        event.Wait(win::INFINITE);
        continue;
      }
      std::int64_t now = XELMultiThread::Now();
      if (now >= due) {
        pool_->RunDueTimedTasks(now);
        continue;
      }
      event.Wait(WaitMilliseconds(due, now, msPerTick_));
    }
  } catch (...) {
  }
  finished_.store(true, std::memory_order_release);
  pool_->poll_.Set();
}

// ---- the pool ----

XELMultiThread::XELMultiThread() = default;

XELMultiThread::~XELMultiThread() {
  Shutdown();
}

// Submit reads the callback without the lock, so it should be set before tasks for the main thread
// are submitted.
void XELMultiThread::SetMainThreadCallback(std::function<void()> callback) {
  mainCallback_ = std::move(callback);
}

std::function<void()> XELMultiThread::PostToMainWindow() {
  return [] { win::PostMainWindowMessage(XEL_WM_POOL_READY); };
}

std::int64_t XELMultiThread::Now() {
  return win::QueryPerformanceCounter();
}

// Returns null once MaxWorkers is reached. The n-th worker gets bit n, so the fourth has 8, the
// value group masks are tested against.
XELMultiThreadItem* XELMultiThread::AddWorker(std::uint64_t affinity) {
  XELMultiThreadItem* worker = nullptr;
  {
    PoolLock lock(lock_);
    std::uint32_t n = workerCount_.load();
    if (n >= MaxWorkers) return nullptr;
    worker = new XELMultiThreadItem(this, 1u << n, affinity);
    // The pointer is published before the count, so a thread that reads the new count also finds
    // the worker.
    workers_[n].store(worker, std::memory_order_release);
    workerCount_.store(n + 1, std::memory_order_release);
    RebuildGroupWorkers();
  }
  // Started after the lock is released, as the new thread's first act in its loop is to try for
  // it.
  worker->thread_ = std::thread([worker] { worker->Execute(); });
  return worker;
}

void XELMultiThread::RebuildGroupWorkers() {
  for (auto& g : groups_) g->RebuildWorkers();
}

XELMultiThreadGroup* XELMultiThread::AddGroup(std::int32_t priority, std::uint32_t mask) {
  auto group = std::unique_ptr<XELMultiThreadGroup>(new XELMultiThreadGroup(this, priority, mask));
  XELMultiThreadGroup* g = group.get();
  PoolLock lock(lock_);
  g->RebuildWorkers();
  groups_.push_back(std::move(group));
  UnlockAndWake(lock.guard);
  return g;
}

// Drops the group together with its waiting tasks, which are freed without being run. A group that
// is not in the pool is ignored.
void XELMultiThread::RemoveGroup(XELMultiThreadGroup* group) {
  PoolLock lock(lock_);
  auto it = std::find_if(groups_.begin(), groups_.end(), [group](auto& g) { return g.get() == group; });
  if (it == groups_.end()) return;
  group->SetActive(0);
  while (XELMultiThreadTask* task = group->ready_.First) FreeTaskRecord(task);
  groups_.erase(it);
}

XELMultiThreadDisp* XELMultiThread::NewBatch(bool deleteWhenDone, XELMultiThreadLink* holder) {
  auto* batch = new XELMultiThreadDisp(this, deleteWhenDone);
  {
    PoolLock lock(lock_);
    XELPoolLists::Append(batchFirst_, batchLast_, batch);
  }
  // Outside the scope above because Replace takes the pool lock itself. This cancels the batch the
  // holder had before.
  if (holder != nullptr) holder->Replace(batch);
  return batch;
}

// Expects the pool lock to be held. The holder's link is cleared so that it does not keep a
// pointer to the deleted batch.
void XELMultiThread::FreeBatch(XELMultiThreadDisp* batch) {
  batch->cancelled_.store(true, std::memory_order_release);
  if (batch->holder_ != nullptr) batch->holder_->batch_.store(nullptr, std::memory_order_release);
  batch->holder_ = nullptr;
  XELPoolLists::Remove(batchFirst_, batchLast_, batch);
  delete batch;
}

// Takes one finished task or timed entry off the batch, under the lock; what follows happens at
// the moment the count reaches 0.
void XELMultiThread::CountDown(XELMultiThreadDisp* batch) {
  if (batch == nullptr) return;
  if (--batch->count_ != 0) return;
  // A held batch stays: its holder may still attach and submit tasks, and
  // frees it by letting go of it.
  if (batch->deleteWhenDone_) {
    if (batch->holder_ == nullptr) FreeBatch(batch);
  } else {
    batch->cancelled_.store(false, std::memory_order_release);  // usable again
  }
}

// Ends because FreeTaskRecord unlinks the task from this list, which moves First on. The batch is
// counted down first, while the task can still be read.
void XELMultiThread::FinishList(XELMultiThreadTaskList& list) {
  while (XELMultiThreadTask* task = list.First) {
    CountDown(task->batch_);
    FreeTaskRecord(task);
  }
}

void XELMultiThread::StartTimer(bool timeCritical) {
  if (timer_ != nullptr) return;
  // The event must exist before the thread starts, since Execute takes a reference to it at once.
  timerEvent_ = std::make_unique<win::Event>(false, false);
  timer_.reset(new XELMultiThreadTime(this, timeCritical));
  XELMultiThreadTime* timer = timer_.get();
  timer->thread_ = std::thread([timer] { timer->Execute(); });
}

void XELMultiThread::WakeTimer() {
  if (timerEvent_ != nullptr) timerEvent_->Set();
}

// Makes a task that is in no list yet; data may be added until Submit. With a parent it joins the
// parent's batch and copies its two values, but the batch counts it from Submit on.
XELMultiThreadTask* XELMultiThread::NewTask(XELMultiThreadTask* parent, XELMultiThreadGroup* group,
                                            XELMultiThreadProc callback, void* data) {
  void* record = nullptr;
  // Inside a worker's callback the worker's spare records are reused; only
  // that worker's thread ever touches them.
  if (parent != nullptr && parent->state_ == XELMultiThreadTask::Worker && parent->worker_ != nullptr &&
      !parent->worker_->spareRecords_.empty()) {
    record = parent->worker_->spareRecords_.back();
    parent->worker_->spareRecords_.pop_back();
  } else {
    record = XELAllocBlock(recordSize_);
  }
  auto* task = new (record) XELMultiThreadTask();
  task->pool_ = this;
  task->group_ = group;
  task->callback_ = callback;
  task->data_ = data;
  // The part of the record behind the header is the task's first arena, so small payloads need no
  // block.
  task->cursor_ = static_cast<std::uint8_t*>(record) + kTaskHeader;
  task->free_ = recordSize_ - kTaskHeader;
  task->blockSize_ = blockSize_;
  if (parent != nullptr) {
    task->batch_ = parent->batch_;
    task->Value1 = parent->Value1;
    task->Value2 = parent->Value2;
  }
  return task;
}

void XELMultiThread::FreeTaskRecord(XELMultiThreadTask* task) {
  // Read before the destructor ends the task's life. A task that ran on a worker leaves its record
  // there for reuse.
  XELMultiThreadItem* worker = task->worker_;
  task->Release();
  task->~XELMultiThreadTask();
  if (worker != nullptr)
    worker->spareRecords_.push_back(task);
  else
    XELFreeBlock(task);
}

void XELMultiThread::Submit(XELMultiThreadTask* task) {
  bool callMain = false;
  {
    PoolLock lock(lock_);
    task->SetState(XELMultiThreadTask::Ready);
    // At most one request to the main thread is outstanding: the flag stays
    // set until RunReady finds nothing more to do.
    if (task->group_->priority_ < 0 && !signalled_.load()) {
      signalled_.store(true);
      callMain = true;
    }
    // Counted under the same lock that made the task ready. No worker can take and finish it in
    // between and bring the count to 0 too early.
    if (task->batch_ != nullptr) ++task->batch_->count_;
    UnlockAndWake(lock.guard);
  }
  // Called after the lock is released, so the callback may itself enter the pool.
  if (callMain && mainCallback_) mainCallback_();
}

// Runs the main thread's tasks until none is ready. The group is chosen anew after each task, so
// one submitted meanwhile in a group nearer the head goes first.
void XELMultiThread::RunReady() {
  for (;;) {
    XELMultiThreadTask* task = nullptr;
    {
      PoolLock lock(lock_);
      // Frees the task run in the previous turn of the loop.
      FinishList(mainTasks_);
      for (XELMultiThreadGroup* g = activeMain_; g != nullptr; g = g->activeNext_) {
        if (!g->ready_.Empty()) {
          task = g->ready_.First;
          task->SetState(XELMultiThreadTask::MainThread);
          break;
        }
      }
      if (task == nullptr) {
        while (activeMain_ != nullptr) activeMain_->SetActive(0);
        // Cleared under the lock together with the finding that nothing is ready, so a later
        // Submit sees it and asks the main thread again.
        signalled_.store(false);
        UnlockAndWake(lock.guard);
        return;
      }
      UnlockAndWake(lock.guard);
    }
    task->runState_.store(XELMultiThreadTask::Running, std::memory_order_release);
    try {
      task->callback_(task->data_, task);
    } catch (...) {
    }
    task->runState_.store(XELMultiThreadTask::Done, std::memory_order_release);
  }
}

void XELMultiThread::UnlockAndWake(XELSpinLockGuard& guard) {
  UnlockAndWakeOther(guard, nullptr);
}

// Releases the lock and wakes idle workers for what is queued; `self`, if given, is left out. The
// choice is made while the lists are still locked, the events are set afterwards, so that a woken
// worker does not run straight into the held lock.
void XELMultiThread::UnlockAndWakeOther(XELSpinLockGuard& guard, XELMultiThreadItem* self) {
  std::uint32_t n = WorkerCount();
  if (n <= 1) {
    XELMultiThreadItem* only = n == 1 ? Worker(0) : nullptr;
    XELSpinLock::Unlock(guard);
    // A lone worker releasing the lock has nobody else to wake.
    if (only != nullptr && self == nullptr) only->wake_.Set();
    return;
  }
  XELMultiThreadItem* target = nullptr;
  std::uint32_t idleBits = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    XELMultiThreadItem* w = Worker(i);
    if (w == self || w->IdleMark() == 0) continue;
    idleBits |= w->bit_;
    // An idle worker that still has a finished task to free is preferred: it needs a pass anyway,
    // looks for work in it and wakes others in turn.
    if (target == nullptr && !w->own_.Empty()) target = w;
  }
  if (target == nullptr) {
    std::uint32_t wakeBits = 0;
    for (XELMultiThreadGroup* g = activeWorkers_; g != nullptr; g = g->activeNext_) {
      if (g->ready_.Empty() || (g->mask_ & idleBits) == 0) continue;
      for (XELMultiThreadItem* w : g->eligible_) {
        if (w != self && w->IdleMark() != 0) {
          // One worker per group with work; the bits merge repeats. If two groups pick worker 0
          // and a third picks worker 2, the result is 1 | 4 = 5 and two events are set.
          wakeBits |= w->bit_;
          break;
        }
      }
    }
    XELSpinLock::Unlock(guard);
    for (std::uint32_t i = 0; i < n; ++i)
      if ((Worker(i)->bit_ & wakeBits) != 0) Worker(i)->wake_.Set();
    return;
  }
  XELSpinLock::Unlock(guard);
  target->wake_.Set();
}

// `due` is in the ticks of Now(). It must not be 0, which NextTimedTaskTime uses for an empty
// list.
void XELMultiThread::AddTimedTask(std::uint32_t value, XELMultiThreadDisp* batch, XELMultiThreadTimeProc callback,
                                  void* argument, std::int64_t due) {
  {
    PoolLock lock(lock_);
    auto* entry = new XELMultiThreadTaskTime();
    entry->due_ = due;
    entry->pool_ = this;
    entry->batch_ = batch;
    entry->callback_ = callback;
    entry->argument_ = argument;
    entry->Value = value;
    // Before the first entry due at the same time or later: equal times run
    // newest first.
    XELMultiThreadTaskTime* before = timedFirst_;
    while (before != nullptr && before->due_ < due) before = before->next_;
    if (before == nullptr) {
      XELPoolLists::Append(timedFirst_, timedLast_, entry);
    } else {
      entry->next_ = before;
      entry->prev_ = before->prev_;
      if (before->prev_ != nullptr)
        before->prev_->next_ = entry;
      else
        timedFirst_ = entry;
      before->prev_ = entry;
    }
    if (batch != nullptr) ++batch->count_;
    UnlockAndWake(lock.guard);
  }
  // While a timed callback runs no wake-up is needed: the entry is already in the list, and the
  // timer thread looks there again once it has the lock back.
  if (!timerBusy_.load()) WakeTimer();
}

std::int64_t XELMultiThread::NextTimedTaskTime() {
  PoolLock lock(lock_);
  if (timedFirst_ == nullptr) return 0;
  // A cancelled first entry reports 1, a time long past, so the timer thread handles it without
  // waiting.
  if (timedFirst_->Cancelled()) return 1;
  return timedFirst_->due_;
}

void XELMultiThread::RunDueTimedTasks(std::int64_t now) {
  if (timer_ == nullptr) return;
  PoolLock lock(lock_);
  for (;;) {
    XELMultiThreadTaskTime* entry = timedFirst_;
    if (entry == nullptr || !(entry->Cancelled() || entry->due_ <= now)) break;
    // Unlinked before the lock is released, so nothing else can reach the entry while its callback
    // runs. The callback is called for a cancelled entry too.
    XELPoolLists::Remove(timedFirst_, timedLast_, entry);
    entry->pool_ = nullptr;
    timerBusy_.store(true);
    UnlockAndWake(lock.guard);
    try {
      entry->callback_(entry->argument_, entry);
    } catch (...) {
    }
    // Taken back into the same guard, so the destructor of PoolLock releases it whichever way the
    // loop ends.
    XELSpinLock::Lock(lock_, lock.guard);
    CountDown(entry->batch_);
    timerBusy_.store(false);
    delete entry;
  }
}

// Ends the timer thread, then drops the pending entries without running them. The flag is cleared
// before the event is set, so the woken thread sees it.
void XELMultiThread::StopTimer() {
  if (timer_ != nullptr) {
    timer_->running_.store(false, std::memory_order_release);
    timerEvent_->Set();
    while (!timer_->finished_.load(std::memory_order_acquire)) {
      timerEvent_->Set();
      poll_.Wait(1);
      poll_.Reset();
    }
    timer_.reset();
  }
  PoolLock lock(lock_);
  while (XELMultiThreadTaskTime* entry = timedFirst_) {
    XELPoolLists::Remove(timedFirst_, timedLast_, entry);
    delete entry;
  }
  // Goes last: the timer thread holds a reference to the event until it has been joined by the
  // reset above.
  timerEvent_.reset();
}

// Relies on keepRunning_ having been cleared for the workers; otherwise they go on and this loop
// does not end. The wake-ups are repeated because a worker may use one up before it looks at its
// flag.
void XELMultiThread::StopWorkers() {
  std::uint32_t n = WorkerCount();
  for (std::uint32_t i = 0; i < n; ++i) Worker(i)->wake_.Set();
  for (;;) {
    bool running = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      XELMultiThreadItem* w = Worker(i);
      if (!w->Finished()) {
        running = true;
        w->wake_.Set();
      }
    }
    if (!running) break;
    poll_.Wait(1);
    poll_.Reset();
  }
  // Every worker has left its loop: nothing else touches the lists now.
  PoolLock lock(lock_);
  for (std::uint32_t i = n; i-- > 0;) {
    // Joins the thread and frees the tasks it left in own_.
    delete Worker(i);
    workers_[i].store(nullptr, std::memory_order_release);
    workerCount_.store(i, std::memory_order_release);
  }
  // Empties the groups' worker lists, which still point to the deleted workers.
  RebuildGroupWorkers();
}

// The timer stops before the workers because timed callbacks may still submit tasks and wake
// workers. A second call, as from the destructor, finds nothing left to stop or free.
void XELMultiThread::Shutdown() {
  for (std::uint32_t i = 0; i < WorkerCount(); ++i) Worker(i)->keepRunning_.store(false, std::memory_order_release);
  StopTimer();
  StopWorkers();
  PoolLock lock(lock_);
  while (XELMultiThreadTask* task = mainTasks_.First) FreeTaskRecord(task);
  while (activeWorkers_ != nullptr) activeWorkers_->SetActive(0);
  while (activeMain_ != nullptr) activeMain_->SetActive(0);
  for (auto& g : groups_)
    while (XELMultiThreadTask* task = g->ready_.First) FreeTaskRecord(task);
  // Comes after the tasks are freed, since each leaves its group's list on the way, and after the
  // active lists are emptied, which link the groups.
  groups_.clear();
  while (batchFirst_ != nullptr) FreeBatch(batchFirst_);
  signalled_.store(false);
}
