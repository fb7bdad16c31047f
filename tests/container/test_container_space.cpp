// Free runs and the fitting of cluster runs.
#include <gtest/gtest.h>

#include "XEL_ContainerSpace.h"

namespace {

using Runs = std::vector<XELContainerFileBlock>;

// Lists the free runs as start and end pairs in the order the allocator keeps them, so the
// comparisons below check the order as well as the spans.
std::vector<std::pair<std::uint64_t, std::uint64_t>> FreeOf(const XELContainerSpace& s) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& r : s.FreeRuns()) out.push_back({r.start, r.end});
  return out;
}

// Reduces runs to start and end pairs for comparison. The stored length is dropped from the
// result, so it is checked here against end minus start.
std::vector<std::pair<std::uint64_t, std::uint64_t>> SpansOf(const Runs& runs) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& r : runs) {
    EXPECT_EQ(r.length, r.end - r.start);
    out.push_back({r.start, r.end});
  }
  return out;
}

// Builds runs from start and end pairs, deriving the length: {100, 150} gets 50. The last field is
// false, which marks them as not committed, so Fit may free their space at once.
Runs RunsOf(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> spans) {
  Runs runs;
  for (auto [a, b] : spans) runs.push_back({a, b, static_cast<std::uint32_t>(b - a), false});
  return runs;
}

TEST(ContainerSpace, ReturnedRunsMergeWithTheirNeighbours) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> free;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  } cases[] = {
      {"both sides", {{50, 100}, {200, 300}}, {{50, 300}}},
      {"only after", {{200, 300}}, {{100, 300}}},
      {"only before", {{50, 100}}, {{50, 200}}},
      {"none", {{10, 20}, {400, 500}}, {{10, 20}, {100, 200}, {400, 500}}},
  };
  for (const Case& c : cases) {
    XELContainerSpace s;
    s.Reset(1000);
    for (auto [a, b] : c.free) s.AddFreeRun(a, b);
    // The run 100 to 200 is added last, between the others. With 50 to 100 and 200 to 300 present
    // it touches both and one run, 50 to 300, remains; with 10 to 20 and 400 to 500 it touches
    // neither and is inserted in order.
    s.AddFreeRun(100, 200);
    EXPECT_EQ(FreeOf(s), c.expected) << c.what;
    EXPECT_EQ(s.DataEnd(), 1000u);
  }
}

TEST(ContainerSpace, ReturningTheLastRunMovesTheDataEndBack) {
  XELContainerSpace s;
  s.Reset(1000);
  s.AddFreeRun(500, 700);
  s.AddFreeRun(800, 1000);  // at the data end: not recorded
  EXPECT_EQ(s.DataEnd(), 800u);
  // This run touches the data end at 800 and the free run 500 to 700. Both are given up, so the
  // end drops to 500 and no free run is left behind it.
  s.AddFreeRun(700, 800);  // now the whole tail goes
  EXPECT_EQ(s.DataEnd(), 500u);
  EXPECT_TRUE(FreeOf(s).empty());
}

TEST(ContainerSpace, GrowingAtTheDataEndExtendsTheLastRun) {
  XELContainerSpace s;
  s.Reset(200);
  Runs runs = RunsOf({{100, 200}});
  // Fit takes the bytes the runs hold now, then the bytes wanted. The only run ends at the data
  // end, 200, so the 10 extra bytes move both its end and the data end to 210.
  s.Fit(runs, 100, 110);
  EXPECT_EQ(SpansOf(runs), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 210}}));
  EXPECT_EQ(s.DataEnd(), 210u);
}

TEST(ContainerSpace, GrowingTakesAnAdjoiningFreeRun) {
  XELContainerSpace s;
  s.Reset(1000);
  s.AddFreeRun(200, 260);
  Runs runs = RunsOf({{100, 200}});
  s.Fit(runs, 100, 130);  // part of the free run
  EXPECT_EQ(SpansOf(runs), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 230}}));
  EXPECT_EQ(FreeOf(s), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{230, 260}}));
  // The second argument has to follow the previous call, which left 130 bytes. The free run 230 to
  // 260 gives 30 more, and the missing 40 are placed at the data end, 1000 to 1040.
  s.Fit(runs, 130, 200);  // all of it, then the rest elsewhere (the data end)
  EXPECT_EQ(SpansOf(runs), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 260}, {1000, 1040}}));
  EXPECT_EQ(s.DataEnd(), 1040u);
}

TEST(ContainerSpace, NewRunsComeFromTheBestFittingFreeRun) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> free;
    std::uint32_t need;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t dataEnd;
  } cases[] = {
      {"smallest that fits", {{0, 60}, {100, 250}, {300, 420}}, 100, {{300, 400}}, 10000},
      {"largest when a quarter of the need", {{0, 300}, {400, 450}}, 1000, {{0, 300}, {10000, 10700}}, 10700},
      {"too small a largest goes to the data end", {{0, 200}}, 1000, {{10000, 11000}}, 11000},
      {"under 32 bytes is never taken", {{0, 31}}, 100, {{10000, 10100}}, 10100},
  };
  for (const Case& c : cases) {
    XELContainerSpace s;
    s.Reset(10000);
    for (auto [a, b] : c.free) s.AddFreeRun(a, b);
    Runs runs;
    // Starting with no runs, the whole need is new space. For 100 bytes the 120-byte run is a
    // closer fit than the 150-byte one. For 1000 bytes a largest run of 300 passes the quarter,
    // 250, but one of 200 does not. The 31-byte run would pass the quarter of 100, so only the
    // 32-byte minimum keeps it out.
    s.Fit(runs, 0, c.need);
    EXPECT_EQ(SpansOf(runs), c.runs) << c.what;
    EXPECT_EQ(s.DataEnd(), c.dataEnd) << c.what;
  }
}

TEST(ContainerSpace, ShrinkingReturnsTheTail) {
  XELContainerSpace s;
  s.Reset(1000);
  Runs runs = RunsOf({{100, 150}, {300, 350}, {500, 550}});
  // Going from 150 to 70 bytes keeps the first run whole and 20 bytes of the second. The rest, 320
  // to 350 and 500 to 550, becomes free; neither piece touches the data end.
  s.Fit(runs, 150, 70);
  EXPECT_EQ(SpansOf(runs), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 150}, {300, 320}}));
  EXPECT_EQ(FreeOf(s), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{320, 350}, {500, 550}}));
}

TEST(ContainerSpace, AScatteredClusterIsLaidOutAfresh) {
  XELContainerSpace s;
  s.Reset(100000);
  // Eight small holes and a big one: the first fit spreads the block over
  // the holes, then the cluster is laid out again from the merged space.
  for (std::uint64_t i = 0; i < 8; ++i) s.AddFreeRun(i * 100, i * 100 + 40);
  s.AddFreeRun(5000, 9000);
  Runs runs = RunsOf({{900, 940}});
  s.Fit(runs, 40, 2000);
  // The exact places are left open: the test asks for fewer than nine runs that together hold
  // exactly 2000 bytes.
  EXPECT_LT(runs.size(), 9u);
  std::uint64_t total = 0;
  for (const auto& r : runs) total += r.length;
  EXPECT_EQ(total, 2000u);
}

TEST(ContainerSpace, CommittedRunsWaitForTheNextCommit) {
  XELContainerSpace s;
  s.Reset(1000);
  XELContainerFileBlock committed{100, 200, 100, true};
  XELContainerFileBlock fresh{300, 400, 100, false};
  // The committed flag decides where a released run goes: this one is held in Pending, while the
  // uncommitted one below is free immediately.
  s.Release(committed);
  s.Release(fresh);
  EXPECT_EQ(FreeOf(s), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{300, 400}}));
  ASSERT_EQ(s.Pending().size(), 1u);
  // Nothing is handed out from the pending run...
  Runs runs;
  s.Fit(runs, 0, 100);
  EXPECT_EQ(SpansOf(runs), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{300, 400}}));
  // ...until it is released after a commit.
  s.ReleasePending();
  // The Fit above used up 300 to 400, so the run that was pending is now the only free one.
  EXPECT_EQ(FreeOf(s), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 200}}));
}

}  // namespace
