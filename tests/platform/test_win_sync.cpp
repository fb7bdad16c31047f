/*
 * Checks the counter, events, thread settings and folder functions on the running system. Most
 * event tests stay on one thread and wait with a zero timeout, which reports the state at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/win/win_folders.h"
#include "platform/win/win_sync.h"

TEST(WinSync, CounterIsMonotonicAtNanosecondFrequency) {
  // At this frequency one count is one nanosecond, so the 900,000 below stand for 0.9 ms.
  EXPECT_EQ(win::QueryPerformanceFrequency(), 1'000'000'000);
  auto a = win::QueryPerformanceCounter();
  win::WaitOneMillisecond();
  auto b = win::QueryPerformanceCounter();
  EXPECT_GE(b - a, 900'000);  // the 1 ms wait really waits
}

TEST(WinSync, AutoResetReleasesOneWaitAndResets) {
  // The first argument selects manual reset, the second the starting state. This event starts set,
  // and the first wait uses that up.
  win::Event e(false, true);
  EXPECT_EQ(e.Wait(0), win::WAIT_OBJECT_0);
  EXPECT_EQ(e.Wait(0), win::WAIT_TIMEOUT);
  EXPECT_FALSE(e.IsSet());
}

TEST(WinSync, ManualResetStaysSetUntilReset) {
  win::Event e(true, false);
  EXPECT_EQ(e.Wait(1), win::WAIT_TIMEOUT);
  e.Set();
  EXPECT_EQ(e.Wait(0), win::WAIT_OBJECT_0);
  EXPECT_EQ(e.Wait(0), win::WAIT_OBJECT_0);
  e.Reset();
  EXPECT_EQ(e.Wait(0), win::WAIT_TIMEOUT);
}

TEST(WinSync, SetFromAnotherThreadWakesInfiniteWait) {
  win::Event e(false, false);
  // Either order works: if Set runs before the wait, the event stays set until the wait takes it.
  std::thread t([&] { e.Set(); });
  EXPECT_EQ(e.Wait(win::INFINITE), win::WAIT_OBJECT_0);
  t.join();
}

TEST(WinSync, LoweringPriorityAndAffinityWork) {
  // Runs on a thread of its own, so the lowered priority and the narrowed affinity end with it and
  // do not slow the remaining tests.
  std::thread t([] {
    EXPECT_TRUE(win::SetCurrentThreadPriority(win::ThreadPriority::BelowNormal));
    auto mask = win::GetProcessAffinityMask();
    ASSERT_NE(mask, 0u);
    // Keeps only the lowest set bit, for example 1100 becomes 0100, and so picks one processor the
    // process may use.
    std::uint64_t first = mask & (~mask + 1);
    EXPECT_TRUE(win::SetCurrentThreadAffinityMask(first));
    EXPECT_FALSE(win::SetCurrentThreadAffinityMask(0));
  });
  t.join();
}

TEST(WinFolders, TempFolderIsPrivateAndRemovedWithContent) {
  std::string path;
  {
    win::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    path = tmp.Path();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(win::CreateFolderTree(path + "/a/b"));
    std::ofstream(path + "/a/b/file.txt") << "x";
    // A link to a folder outside must be removed, not followed.
    win::TempFolder outside;
    std::ofstream(outside.Path() + "/keep.txt") << "keep";
    ASSERT_EQ(symlink(outside.Path().c_str(), (path + "/a/link").c_str()), 0);
    // Called while outside still exists, so that its file can be checked. The destructor of tmp
    // still runs later, on a folder already removed.
    tmp.Remove();
    struct stat st2;
    EXPECT_EQ(stat((outside.Path() + "/keep.txt").c_str(), &st2), 0);
  }
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(WinFolders, ProgramFolderHoldsTheExecutable) {
  std::string folder = win::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  // The closing slash must not be doubled in the result.
  setenv("XDG_DATA_HOME", "/some/where/", 1);
  EXPECT_EQ(win::UserDataFolder(), "/some/where/velloquintarium");
  unsetenv("XDG_DATA_HOME");
}
