#include "XEL_ClusterPool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace F = XELContainerFormat;

// bzip2's working memory of the pool worker running on this thread (null
// on the caller's thread, whose coder allocates as usual).
static thread_local F::CoderMemory* workerMemory = nullptr;

XELClusterPool& XELClusterPool::Shared(std::uint32_t workers) {
  static const bool forkWatched = [] {
    // A child made by fork has none of the workers' threads: a job queued
    // on its copy of a pool would never run. The child forgets the pools
    // and starts its own; the lock is held across the fork so that the
    // child's copy is not left locked by a thread it does not have.
    pthread_atfork([] { SharedLock().lock(); }, [] { SharedLock().unlock(); },
                   [] {
                     SharedPools().fill(nullptr);
                     SharedLock().unlock();
                   });
    return true;
  }();
  (void)forkWatched;
  workers = std::clamp<std::uint32_t>(workers, 1, XELContainer::kMaxWorkers);
  std::lock_guard<std::mutex> lock(SharedLock());
  auto& pools = SharedPools();
  if (pools[workers] == nullptr) pools[workers] = new XELClusterPool(workers);
  return *pools[workers];
}

XELClusterPool::XELClusterPool(std::uint32_t workers) {
  for (std::uint32_t i = 0; i < workers; ++i) std::thread([this] { Loop(); }).detach();
}

void XELClusterPool::Loop() {
  F::CoderMemory memory;
  workerMemory = &memory;
  for (;;) {
    std::shared_ptr<XELClusterJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (queue_.empty()) {
        if (memory.Empty()) {
          cv_.wait(lock);
        } else if (!cv_.wait_for(lock, kIdleRelease, [this] { return !queue_.empty(); })) {
          lock.unlock();
          memory.Release();
          lock.lock();
        }
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job->Run();
  }
}

XELThreadCoderMemory::XELThreadCoderMemory() {
  if (workerMemory != nullptr) return;
  memory_ = std::make_unique<F::CoderMemory>();
  workerMemory = memory_.get();
}

XELThreadCoderMemory::~XELThreadCoderMemory() {
  if (memory_ != nullptr) workerMemory = nullptr;
}

F::CoderMemory* XELThreadCoderMemory::Current() {
  return workerMemory;
}
