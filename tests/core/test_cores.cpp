// The processors a process may use: its affinity mask and its cgroup's CPU
// quota, whichever is smaller.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/XEL_Cores.h"
#include "one_core.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for one case. It goes out of scope at the end of each loop pass, so files of
// one case cannot be seen by the next.
struct TempTree {
  fs::path root;
  TempTree() {
    char name[] = "/tmp/xel-cgroup-XXXXXX";
    root = mkdtemp(name);
  }
  ~TempTree() { fs::remove_all(root); }
  void Write(const std::string& file, const std::string& text) const {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  }
};

TEST(UsableCores, CgroupLimits) {
  struct Case {
    const char* name;
    const char* cgroupList;
    std::vector<std::pair<const char*, const char*>> files;
    // Quota divided by period, rounded up: 250000 / 100000 is 2.5 and gives 3. Zero means that no
    // limit was found, which is also expected for unreadable or malformed files.
    std::uint32_t limit;
  };
  // The list has lines of the form id:controllers:path. A v2 line has empty controllers, and its
  // path is looked up directly under the root; a v1 path lies under a directory named after the
  // controllers.
  const Case cases[] = {
      {"v2 without a quota", "0::/user.slice/app\n", {{"user.slice/app/cpu.max", "max 100000\n"}}, 0},
      {"v2 one and a half cores round up", "0::/app\n", {{"app/cpu.max", "150000 100000\n"}}, 2},
      {"v2 half a core is one", "0::/app\n", {{"app/cpu.max", "50000 100000\n"}}, 1},
      {"v2 a parent's quota counts",
       "0::/outer/inner\n",
       {{"outer/cpu.max", "300000 100000\n"}, {"outer/inner/cpu.max", "max 100000\n"}},
       3},
      {"v2 the smallest of the chain",
       "0::/outer/inner\n",
       {{"outer/cpu.max", "200000 100000\n"}, {"outer/inner/cpu.max", "600000 100000\n"}},
       2},
      {"v2 in a container: the group is the mount's root", "0::/\n", {{"cpu.max", "400000 100000\n"}}, 4},
      {"v2 unreadable", "0::/gone\n", {}, 0},
      {"v1 without a quota",
       "4:memory:/x\n1:cpu,cpuacct:/app\n",
       {{"cpu,cpuacct/app/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 with a quota",
       "1:cpu,cpuacct:/app\n",
       {{"cpu,cpuacct/app/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 cpu mounted alone",
       "1:cpu:/app\n",
       {{"cpu/app/cpu.cfs_quota_us", "100000\n"}, {"cpu/app/cpu.cfs_period_us", "100000\n"}},
       1},
      {"hybrid: v1 quota beside an empty v2 group",
       "1:cpu:/\n0::/\n",
       {{"cpu/cpu.cfs_quota_us", "200000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"nonsense", "garbage\n0::\n", {{"cpu.max", "lots 0\n"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const auto& [file, text] : c.files) tree.Write(file, text);
    EXPECT_EQ(XELCgroupCoreLimit(c.cgroupList, tree.root.string()), c.limit);
  }
}

// A process pinned to one core may use one, whatever the machine has; the
// cached count is read again in a forked child.
TEST(UsableCores, FollowTheAffinityMask) {
  // This call comes before the fork so that the parent's count is already cached; the child must
  // then not be given that stale value.
  ASSERT_GE(XELUsableCores(), 1u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips the exit handlers and stream buffers inherited
  // from the test runner. Status 2 means that pinning failed, 1 that a count was wrong.
  if (child == 0) {
    if (!PinToOneCore()) _exit(2);
    _exit(XELUsableCores() == 1 && XELReadUsableCores() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
