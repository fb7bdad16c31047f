// The processors this process may use: what every pool and every step that
// splits its work over threads sizes itself by. A machine's processor count
// says nothing about a process pinned to a few cores (taskset, a desktop's
// slice) or held to a share of them (a container's CPU quota); threads
// beyond what it may use only queue behind each other and burn processor
// time switching and waiting.
#pragma once
#include <cstdint>
#include <string>

// The smaller of the cores in the affinity mask and the cgroup's CPU quota
// (rounded up), at least 1. Read once per process (again in a forked
// child, whose mask may be changed before it asks).
std::uint32_t XELUsableCores();

// The same read afresh, for the process now.
std::uint32_t XELReadUsableCores();

// The cgroup's limit as whole cores, 0 when there is none: `cgroupList` is
// the text of /proc/self/cgroup, `cgroupRoot` the folder where the cgroup
// file systems are mounted (/sys/fs/cgroup). The limit of the process's own
// group and of every group above it counts; the smallest wins. Both cgroup
// v2 ("cpu.max": "quota period" or "max period") and v1
// ("cpu.cfs_quota_us", -1 for none, over "cpu.cfs_period_us").
std::uint32_t XELCgroupCoreLimit(const std::string& cgroupList, const std::string& cgroupRoot);
