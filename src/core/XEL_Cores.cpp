#include "XEL_Cores.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cores for `quota` microseconds of every `period`, rounded up; 0 for none.
std::uint32_t CoresOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<std::uint32_t>(std::max<long long>(1, (quota + period - 1) / period));
}

std::uint32_t Smaller(std::uint32_t a, std::uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// The limit of `group` (a path below `mount`) and of every group above it.
// A process in a container sees its own group as "/" while the mount shows
// the container's group at the mount's root: the walk ends at the root
// either way.
template <typename ReadLimit>
std::uint32_t WalkUp(const std::string& mount, std::string group, ReadLimit readLimit) {
  std::uint32_t limit = 0;
  for (;;) {
    while (group.size() > 1 && group.back() == '/') group.pop_back();
    const std::string folder = group == "/" || group.empty() ? mount : mount + group;
    limit = Smaller(limit, readLimit(folder));
    if (group == "/" || group.empty()) return limit;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
}

std::uint32_t V2Limit(const std::string& folder) {
  std::istringstream max(ReadText(folder + "/cpu.max"));
  std::string quota;
  long long period = 0;
  if (!(max >> quota >> period) || quota == "max") return 0;
  try {
    return CoresOfQuota(std::stoll(quota), period);
  } catch (...) {
    return 0;
  }
}

std::uint32_t V1Limit(const std::string& folder) {
  long long quota = -1, period = 0;
  std::istringstream(ReadText(folder + "/cpu.cfs_quota_us")) >> quota;
  std::istringstream(ReadText(folder + "/cpu.cfs_period_us")) >> period;
  return CoresOfQuota(quota, period);
}

std::uint32_t AffinityCores() {
  // Masks for machines with more processors than a cpu_set_t holds.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned long> mask((bytes + sizeof(unsigned long) - 1) / sizeof(unsigned long));
    auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
    if (sched_getaffinity(0, bytes, set) == 0) return static_cast<std::uint32_t>(std::max(1, CPU_COUNT_S(bytes, set)));
    if (errno != EINVAL) break;
  }
  return 1;
}

std::atomic<std::uint32_t> cached{0};

}  // namespace

std::uint32_t XELCgroupCoreLimit(const std::string& cgroupList, const std::string& cgroupRoot) {
  std::uint32_t limit = 0;
  std::istringstream lines(cgroupList);
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy:controllers:path"; the path may itself hold ':'.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      limit = Smaller(limit, WalkUp(cgroupRoot, group, V2Limit));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") continue;
      // v1 mounts the cpu controller as "cpu,cpuacct" (with a "cpu" link)
      // or as "cpu" alone.
      for (const char* mount : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"}) {
        const std::uint32_t found = WalkUp(cgroupRoot + mount, group, V1Limit);
        if (found != 0) {
          limit = Smaller(limit, found);
          break;
        }
      }
    }
  }
  return limit;
}

std::uint32_t XELReadUsableCores() {
  const std::uint32_t affinity = AffinityCores();
  const std::uint32_t quota = XELCgroupCoreLimit(ReadText("/proc/self/cgroup"), "/sys/fs/cgroup");
  return std::max<std::uint32_t>(1, Smaller(affinity, quota));
}

std::uint32_t XELUsableCores() {
  static const bool forkWatched = [] {
    // A child may be pinned to other cores before it first asks.
    pthread_atfork(nullptr, nullptr, [] { cached.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)forkWatched;
  std::uint32_t cores = cached.load(std::memory_order_relaxed);
  if (cores == 0) {
    cores = XELReadUsableCores();
    cached.store(cores, std::memory_order_relaxed);
  }
  return cores;
}
