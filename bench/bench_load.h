// Processor time on an idle and on a busy machine, measured in the same run.
//
// The measured work runs in a forked child pinned to "its own" cores (the
// first half of the cores this process may use, at most four); the load is
// four processes spinning, pinned to the other cores where the machine has
// them (else sharing the work's). Idle and busy rounds alternate, and each
// side's median is kept, so that the others' work on a shared machine
// falls on both sides alike.
#pragma once
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/XEL_Cores.h"

namespace bench {

// The cores this process may use, in order.
inline std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

struct CoreSplit {
  std::vector<int> work;  // the measured child's cores
  std::vector<int> load;  // the spinners' cores
};

inline CoreSplit SplitCores() {
  const std::vector<int> all = AllowedCores();
  CoreSplit split;
  const std::size_t own = std::clamp<std::size_t>(all.size() / 2, 1, 4);
  split.work.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(own, all.size())));
  split.load.assign(all.begin() + static_cast<std::ptrdiff_t>(split.work.size()), all.end());
  if (split.load.empty()) split.load = split.work;
  return split;
}

inline void PinTo(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Four processes spinning, each pinned to one of `cores` in turn, for the
// object's life.
class SpinLoad {
 public:
  explicit SpinLoad(const std::vector<int>& cores) {
    for (std::size_t i = 0; i < 4; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Gone with the bench, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1) _exit(0);
        PinTo({cores[i % cores.size()]});
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  SpinLoad(const SpinLoad&) = delete;
  SpinLoad& operator=(const SpinLoad&) = delete;
  ~SpinLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

inline double OneMinuteLoad() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of `work` (all its threads) in a child pinned to the
// work's cores; -1 when the child failed.
inline double CpuSecondsInChild(const std::vector<int>& cores, const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    PinTo(cores);
    const double before = ProcessCpuSeconds();
    work();
    const double spent = ProcessCpuSeconds() - before;
    (void)!write(fds[1], &spent, sizeof spent);
    _exit(0);
  }
  close(fds[1]);
  double spent = -1;
  if (read(fds[0], &spent, sizeof spent) != static_cast<ssize_t>(sizeof spent)) spent = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return spent;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct IdleAndBusy {
  double idle = 0, busy = 0;  // median processor seconds
  // One-minute load average before the first round and at the end of the
  // last busy one (the spinners still running).
  double loadBefore = 0, loadBusy = 0;
  std::uint32_t cores = 0;  // usable cores of the measured child
};

// `rounds` idle and `rounds` busy runs of `measure` (which returns the
// processor seconds of one run, or below 0 when it failed), alternating.
inline IdleAndBusy MeasureIdleAndBusy(int rounds, const std::function<double(const std::vector<int>&)>& measure) {
  const CoreSplit split = SplitCores();
  std::vector<double> idle, busy;
  IdleAndBusy out;
  out.cores = static_cast<std::uint32_t>(split.work.size());
  out.loadBefore = OneMinuteLoad();
  for (int r = 0; r < rounds; ++r) {
    const double i = measure(split.work);
    if (i >= 0) idle.push_back(i);
    SpinLoad load(split.load);
    const double b = measure(split.work);
    if (b >= 0) busy.push_back(b);
    if (r == rounds - 1) out.loadBusy = OneMinuteLoad();
  }
  out.idle = Median(idle);
  out.busy = Median(busy);
  return out;
}

}  // namespace bench
