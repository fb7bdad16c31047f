// The containers' worker pool: cluster jobs coded beside the caller, and
// the bzip2 working memory each worker keeps between jobs.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "XEL_Compress.h"

// One cluster coded on the pool. The caller's thread fills it, a worker
// runs `work` once, and whoever needs the result waits for `done`.
struct XELClusterJob {
  std::function<void(XELClusterJob&)> work;
  std::vector<std::uint8_t> block;       // the stored block (made, or read to decode)
  std::unique_ptr<std::uint8_t[]> data;  // the decoded cluster
  std::uint32_t capacity = 0;            // the bytes `data` holds
  bool compressed = false;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  void Run() {
    try {
      work(*this);
    } catch (...) {
      failure = std::current_exception();
    }
    work = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return done; });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
  }
};

// The containers' workers: a queue and a condition that wakes one waiting
// worker per job. (The program's XELMultiThread wakes the first idle worker
// of its list on each submission and lets the others poll in 1 ms steps,
// which suits its one picture task at a time; a burst of cluster jobs there
// mostly waits for workers that poll or were not woken.)
//
// One pool of each size serves every container of the process for the
// process's life: a search or an export that opens book after book would
// otherwise start and join a pool's threads, and map their coder memory
// afresh, for every book, and on a loaded machine the joins alone cost
// more than a short book's read. A worker idle for a while gives its coder
// memory back, so the megabytes of a burst of clusters do not outlive it.
class XELClusterPool {
 public:
  // The pool of that many workers (at least one, at most the container's
  // limit), made on first use.
  static XELClusterPool& Shared(std::uint32_t workers);
  XELClusterPool(const XELClusterPool&) = delete;
  XELClusterPool& operator=(const XELClusterPool&) = delete;

  void Submit(std::shared_ptr<XELClusterJob> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  // Never destroyed: the workers wait on the pool's condition until the
  // process ends, and no static destructor may pull it (or this lock, for a
  // container that a static destructor still writes) from under them.
  static std::mutex& SharedLock() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
  }
  static std::array<XELClusterPool*, XELContainer::kMaxWorkers + 1>& SharedPools() {
    static auto& pools = *new std::array<XELClusterPool*, XELContainer::kMaxWorkers + 1>{};
    return pools;
  }

  // How long a worker waits for the next job before it frees its coder
  // memory (a read or write in progress hands out the next job well within).
  static constexpr std::chrono::milliseconds kIdleRelease{1000};

  explicit XELClusterPool(std::uint32_t workers);
  void Loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<XELClusterJob>> queue_;
};
