// The worker pool: worker threads serve task groups by priority, the main
// thread serves the groups of negative priority when the pool asks it to
// (one request outstanding at a time), batches count and cancel related
// tasks, and a timer thread runs timed entries when their due time comes.
//
// One spin lock per pool guards every list, queue, state and count. No
// callback ever runs under it; payload destructors do.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/XELMem.h"
#include "platform/win/win_sync.h"

class XELMultiThread;
class XELMultiThreadItem;
class XELMultiThreadGroup;
class XELMultiThreadTask;
class XELMultiThreadDisp;
class XELMultiThreadTaskTime;
class XELMultiThreadTime;
struct XELPoolLists;  // the intrusive list helpers of the pool

// The message the pool posts to the main window when a main-thread group
// has work (WM_APP + 0x1008); its handler calls XELMultiThread::RunReady.
inline constexpr std::uint32_t XEL_WM_POOL_READY = 0x8000 + 0x1008;

// Base of the payloads that tasks own; destroyed with the task.
class XELMultiThreadTaskVarData {
 public:
  virtual ~XELMultiThreadTaskVarData() = default;
};

using XELMultiThreadProc = void (*)(void* data, XELMultiThreadTask* task);
using XELMultiThreadTimeProc = void (*)(void* argument, XELMultiThreadTaskTime* entry);

// A payload node, allocated in its task's arena. Put the payload object in
// Data; the task destroys it.
struct XELMultiThreadTaskNode {
  XELMultiThreadTaskNode* Next = nullptr;
  std::unique_ptr<XELMultiThreadTaskVarData> Data;
};

// The holder's handle of a batch. The pool clears it when it frees the
// batch; destroying the handle cancels the batch it names.
class XELMultiThreadLink {
 public:
  XELMultiThreadLink() = default;
  ~XELMultiThreadLink();
  XELMultiThreadLink(const XELMultiThreadLink&) = delete;
  XELMultiThreadLink& operator=(const XELMultiThreadLink&) = delete;

  XELMultiThreadDisp* Get() const { return batch_.load(std::memory_order_acquire); }
  // Cancels the batch held so far (it forgets this link) and holds the new one.
  void Replace(XELMultiThreadDisp* batch);

 private:
  friend class XELMultiThread;
  std::atomic<XELMultiThreadDisp*> batch_{nullptr};
};

// A batch of tasks and timed entries: counted up by each submission, down by
// each completion. Owned by the pool. A delete-when-done batch is freed when
// its count is 0 and no link holds it (whichever comes last), so a holder
// never submits into a batch that vanished between two of its submissions.
class XELMultiThreadDisp {
 public:
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Task callbacks poll this and return early; pending timed entries of a
  // cancelled batch run at once (their callbacks see the mark).
  void Cancel();
  std::int32_t Count() const;
  bool DeleteWhenDone() const { return deleteWhenDone_; }

 private:
  friend struct XELPoolLists;
  friend class XELMultiThread;
  friend class XELMultiThreadLink;
  XELMultiThreadDisp(XELMultiThread* pool, bool deleteWhenDone) : pool_(pool), deleteWhenDone_(deleteWhenDone) {}

  std::int32_t count_ = 0;  // under the pool lock
  XELMultiThread* pool_;
  XELMultiThreadDisp* next_ = nullptr;
  XELMultiThreadDisp* prev_ = nullptr;
  XELMultiThreadLink* holder_ = nullptr;
  bool deleteWhenDone_;
  std::atomic<bool> cancelled_{false};
};

// A task record: fields, then the first bytes of its own arena. Records are
// raw blocks of the pool's record size, recycled per worker.
class XELMultiThreadTask {
 public:
  enum State : std::uint8_t { Free = 0, Ready = 1, Worker = 2, MainThread = 3 };
  enum RunState : std::uint8_t { NotStarted = 0, Running = 1, Done = 2 };

  // A zeroed payload node appended to the task.
  XELMultiThreadTaskNode* AddData();
  // Memory from the task's arena, aligned for pointers, freed with the task.
  void* Alloc(std::uint32_t n);

  XELMultiThreadTaskNode* FirstData() const { return firstNode_; }
  std::uint32_t DataCount() const { return nodeCount_; }
  XELMultiThreadDisp* Batch() const { return batch_; }
  void SetBatch(XELMultiThreadDisp* batch) { batch_ = batch; }
  // The batch's cancel mark (false without a batch).
  bool Cancelled() const { return batch_ != nullptr && batch_->Cancelled(); }
  State GetState() const { return state_; }
  RunState GetRunState() const { return runState_.load(std::memory_order_acquire); }
  XELMultiThreadGroup* Group() const { return group_; }
  XELMultiThread* Pool() const { return pool_; }

  std::uint32_t Value1 = 0;  // caller values, copied from the parent task
  std::uint32_t Value2 = 0;

  struct ArenaBlock;  // an extra block of the arena

 private:
  friend struct XELPoolLists;
  friend class XELMultiThread;
  friend class XELMultiThreadItem;
  friend class XELMultiThreadGroup;

  void SetState(State s);
  void Release();

  State state_ = Free;
  XELMultiThreadTask* next_ = nullptr;
  XELMultiThreadTask* prev_ = nullptr;
  XELMultiThread* pool_ = nullptr;
  XELMultiThreadItem* worker_ = nullptr;
  XELMultiThreadGroup* group_ = nullptr;
  XELMultiThreadProc callback_ = nullptr;
  void* data_ = nullptr;
  XELMultiThreadDisp* batch_ = nullptr;
  std::atomic<RunState> runState_{NotStarted};
  std::uint32_t nodeCount_ = 0;
  XELMultiThreadTaskNode* firstNode_ = nullptr;
  XELMultiThreadTaskNode* lastNode_ = nullptr;
  ArenaBlock* blocks_ = nullptr;
  std::uint8_t* cursor_ = nullptr;
  std::uint32_t free_ = 0;
  std::uint32_t blockSize_ = 0;
};

// A list of tasks (first, last) linked through the tasks themselves.
struct XELMultiThreadTaskList {
  XELMultiThreadTask* First = nullptr;
  XELMultiThreadTask* Last = nullptr;
  bool Empty() const { return First == nullptr; }
};

// A task group: a ready queue served by the workers of its mask (positive
// priority) or by the main thread (negative priority). Smaller magnitudes
// are served first.
class XELMultiThreadGroup {
 public:
  ~XELMultiThreadGroup();
  XELMultiThreadGroup(const XELMultiThreadGroup&) = delete;
  XELMultiThreadGroup& operator=(const XELMultiThreadGroup&) = delete;
  std::int32_t Priority() const { return priority_; }

 private:
  friend class XELMultiThread;
  friend class XELMultiThreadItem;
  friend class XELMultiThreadTask;
  XELMultiThreadGroup(XELMultiThread* pool, std::int32_t priority, std::uint32_t mask);
  void SetActive(std::int32_t v);
  void RebuildWorkers();

  XELMultiThreadGroup* activeNext_ = nullptr;
  XELMultiThreadGroup* activePrev_ = nullptr;
  XELMultiThread* pool_;
  XELMultiThreadTaskList ready_;
  std::uint32_t mask_;
  std::int32_t active_ = 0;
  std::int32_t priority_;
  std::vector<XELMultiThreadItem*> eligible_;
};

// A worker thread.
class XELMultiThreadItem {
 public:
  ~XELMultiThreadItem();
  XELMultiThreadItem(const XELMultiThreadItem&) = delete;
  XELMultiThreadItem& operator=(const XELMultiThreadItem&) = delete;
  std::uint32_t Bit() const { return bit_; }
  // 0 busy or just woken; 1-3 idle while another works; 4-15 idle while none
  // works; 16 asleep; 128 added while it waits for the lock.
  std::uint32_t IdleMark() const { return idle_.load(std::memory_order_relaxed); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  friend class XELMultiThread;
  friend class XELMultiThreadTask;
  friend class XELMultiThreadGroup;
  XELMultiThreadItem(XELMultiThread* pool, std::uint32_t bit, std::uint64_t affinity);
  void Execute();
  void FreeSpares();

  XELMultiThread* pool_;
  XELMultiThreadTaskList own_;
  std::atomic<std::uint32_t> idle_{0};
  win::Event wake_{true, false};
  std::uint32_t bit_;
  std::uint64_t affinity_;
  std::vector<void*> spareRecords_;  // this worker's thread only
  std::vector<void*> spareBlocks_;
  std::atomic<bool> keepRunning_{true};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A timed entry: its callback runs on the timer thread at its due time (a
// performance-counter value), or at once when its batch is cancelled.
class XELMultiThreadTaskTime {
 public:
  std::int64_t Due() const { return due_; }
  XELMultiThreadDisp* Batch() const { return batch_; }
  bool Cancelled() const { return batch_ != nullptr && batch_->Cancelled(); }
  std::uint32_t Value = 0;

 private:
  friend struct XELPoolLists;
  friend class XELMultiThread;
  std::int64_t due_ = 0;
  XELMultiThreadTaskTime* next_ = nullptr;
  XELMultiThreadTaskTime* prev_ = nullptr;
  XELMultiThread* pool_ = nullptr;
  XELMultiThreadDisp* batch_ = nullptr;
  XELMultiThreadTimeProc callback_ = nullptr;
  void* argument_ = nullptr;
};

// The timer thread.
class XELMultiThreadTime {
 public:
  ~XELMultiThreadTime();
  // Milliseconds to wait for a due time: rounded down, at least 1, and at
  // most 4294967294 (one below an endless wait).
  static std::uint32_t WaitMilliseconds(std::int64_t due, std::int64_t now, double msPerTick);

 private:
  friend class XELMultiThread;
  XELMultiThreadTime(XELMultiThread* pool, bool timeCritical);
  void Execute();

  XELMultiThread* pool_;
  double msPerTick_;
  bool timeCritical_;
  std::atomic<bool> running_{true};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

class XELMultiThread {
 public:
  static constexpr std::uint32_t MaxWorkers = 32;  // a group's mask has one bit per worker

  XELMultiThread();
  ~XELMultiThread();
  XELMultiThread(const XELMultiThread&) = delete;
  XELMultiThread& operator=(const XELMultiThread&) = delete;

  // Called (outside the lock, from any thread) when a main-thread group
  // receives work while no request is outstanding.
  void SetMainThreadCallback(std::function<void()> callback);
  // The callback of the program: posts XEL_WM_POOL_READY to the main window.
  static std::function<void()> PostToMainWindow();

  // A new worker, started at once (affinity 0 = any CPU). Null beyond MaxWorkers.
  XELMultiThreadItem* AddWorker(std::uint64_t affinity = 0);
  // A new group filed in the pool (mask 0 = every worker).
  XELMultiThreadGroup* AddGroup(std::int32_t priority, std::uint32_t mask = 0);
  // Frees the group's ready tasks (their callbacks are not called).
  void RemoveGroup(XELMultiThreadGroup* group);
  // A batch in the pool's list; the holder's link, when given, refers to it.
  XELMultiThreadDisp* NewBatch(bool deleteWhenDone, XELMultiThreadLink* holder = nullptr);
  // Once: creates the timer thread.
  void StartTimer(bool timeCritical = false);

  // A fresh task in state Free. Inside a task callback, pass the running
  // task as the parent: its batch and caller values are copied and, on a
  // worker, a spare record is reused.
  XELMultiThreadTask* NewTask(XELMultiThreadTask* parent, XELMultiThreadGroup* group, XELMultiThreadProc callback,
                              void* data);
  void Submit(XELMultiThreadTask* task);
  // Releases a task that will not be submitted.
  void FreeTaskRecord(XELMultiThreadTask* task);
  // Main thread: runs every ready task of the main-thread groups.
  void RunReady();
  void AddTimedTask(std::uint32_t value, XELMultiThreadDisp* batch, XELMultiThreadTimeProc callback, void* argument,
                    std::int64_t due);
  static std::int64_t Now();
  // Wakes the timer thread so that it looks at its entries again (the
  // silent-reading pacer does after changing its schedule).
  void WakeTimer();
  bool HasTimer() const { return timer_ != nullptr; }
  std::int64_t Frequency() const { return frequency_; }
  std::int64_t TicksPerMillisecond() const { return ticksPerMs_; }
  std::uint32_t WorkerCount() const { return workerCount_.load(std::memory_order_acquire); }
  XELMultiThreadItem* Worker(std::uint32_t i) const { return workers_[i].load(std::memory_order_acquire); }
  bool MainThreadSignalled() const { return signalled_.load(std::memory_order_acquire); }
  // Stops every thread and frees every task, group, entry and batch without
  // calling their callbacks. The destructor calls it.
  void Shutdown();

  std::uint32_t RecordSize() const { return recordSize_; }
  std::uint32_t BlockSize() const { return blockSize_; }

 private:
  friend class XELMultiThreadItem;
  friend class XELMultiThreadTask;
  friend class XELMultiThreadGroup;
  friend class XELMultiThreadTime;
  friend class XELMultiThreadDisp;
  friend class XELMultiThreadLink;

  void UnlockAndWake(XELSpinLockGuard& guard);
  void UnlockAndWakeOther(XELSpinLockGuard& guard, XELMultiThreadItem* self);
  void CountDown(XELMultiThreadDisp* batch);
  void FreeBatch(XELMultiThreadDisp* batch);
  void FinishList(XELMultiThreadTaskList& list);
  std::int64_t NextTimedTaskTime();
  void RunDueTimedTasks(std::int64_t now);
  void StopTimer();
  void StopWorkers();
  void RebuildGroupWorkers();

  std::atomic<XELMultiThreadItem*> workers_[MaxWorkers] = {};
  std::atomic<std::uint32_t> workerCount_{0};
  std::unique_ptr<XELMultiThreadTime> timer_;
  std::vector<std::unique_ptr<XELMultiThreadGroup>> groups_;
  XELMultiThreadGroup* activeWorkers_ = nullptr;  // ascending priority
  XELMultiThreadGroup* activeMain_ = nullptr;     // descending priority
  XELMultiThreadTaskTime* timedFirst_ = nullptr;  // ascending due time
  XELMultiThreadTaskTime* timedLast_ = nullptr;
  XELMultiThreadDisp* batchFirst_ = nullptr;
  XELMultiThreadDisp* batchLast_ = nullptr;
  XELMultiThreadTaskList mainTasks_;
  std::uint32_t recordSize_ = 1024;
  std::uint32_t blockSize_ = 4096;
  std::function<void()> mainCallback_;
  std::atomic<bool> signalled_{false};
  std::int64_t frequency_ = 0;
  std::int64_t ticksPerMs_ = 0;
  XELSpinLockWord lock_{nullptr};
  win::Event poll_{true, false};
  std::unique_ptr<win::Event> timerEvent_;
  std::atomic<bool> timerBusy_{false};
};
