// The real program, started by a user and left alone, keeps its helper
// threads asleep: the worker pool, its timer thread, the tick thread, the
// warm-up and coding threads and the toolkit's own threads together spend
// under 5 ms of processor time in a second. The main thread is left out:
// its page-bar timer ticks every 10 ms while the program runs.
//
// The test waits (at most 30 s) for the state "a second in which the
// helpers spent under 5 ms": a bound on work done, which a thread that
// polls exceeds every second however fast the machine, and a sleeping
// thread never reaches however slow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e_real_program.h"

namespace {

constexpr char kReader[] = "Velloquintarium Professional";
// Nanoseconds of processor time in a second. A thread waking every
// millisecond spends 10 to 20 ms of it (10 to 20 µs a wake-up); a sleeping
// one spends nothing.
constexpr long long kQuiet = 5'000'000;

class IdleReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "idle"; }

  // Nanoseconds on a processor of each thread but the main one, by thread id.
  std::map<std::string, long long> HelperTimes() const {
    std::map<std::string, long long> times;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      const std::string tid = task.path().filename().string();
      if (tid == std::to_string(pid_)) continue;
      std::ifstream stat(task.path() / "schedstat");
      long long ran = 0;
      if (stat >> ran) times[tid] = ran;
    }
    return times;
  }
};

TEST_F(IdleReal, HelperThreadsSleepWhileTheProgramIsIdle) {
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import "));
  ASSERT_NE(WaitForWindow(kReader, 30), 0u);
  // The start's own threads (configuration digest, warm-up, the library's
  // row parts) end with the start, and the pool's worker sleeps after its
  // last idle passes: the helpers must reach a quiet second soon after.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  long long spent = 0;
  std::string each;
  do {
    const auto before = HelperTimes();
    e2e::Sleep(1000);
    const auto after = HelperTimes();
    spent = 0;
    std::ostringstream threads;
    for (const auto& [tid, ran] : after) {
      const auto was = before.find(tid);
      const long long used = ran - (was != before.end() ? was->second : 0);
      spent += used;
      threads << " " << tid << ":" << used / 1000 << "us";
    }
    each = threads.str();
  } while (spent >= kQuiet && Clock::now() < deadline);
  EXPECT_LT(spent, kQuiet) << "processor time of the helper threads over the last second:" << each;
  CloseAll();
}

}  // namespace
