/*
 * Exercises the core helpers: sorting and searching an index of pointers, tick scheduling, live
 * timers, and the small text, path, colour, tree index, shutdown and date functions. The schedule
 * is driven with plain numbers and no clock, while the timer tests start a live timer and wait for
 * its ticks. Several tests change process-wide settings, such as the main thread runner, the code
 * pages and the shutdown handler, and put them back at the end, so an early return in between
 * would reach later tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/XEL_Timing.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_post.h"
#include "platform/win/win_power.h"
#include "platform/win/win_sync.h"

namespace {

struct Item {
  int key;
  int tag;
};

int CompareItems(void*, const void* a, const void* b) {
  return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}

// The context points to an int that counts the calls, which lets the test bound the number of
// comparisons. The result is item minus key, so a negative value means the item lies before the
// key.
int CompareKey(void* context, const void* item, const void* key) {
  ++*static_cast<int*>(context);
  return static_cast<const Item*>(item)->key - *static_cast<const int*>(key);
}

TEST(XELSort, SortsAndKeepsEqualItemsOfDifferentRunsInOrder) {
  for (int n : {0, 1, 4, 5, 8, 9, 33, 100}) {
    std::vector<Item> items(static_cast<std::size_t>(n));
    // Since 37 % 7 is 2, the keys run 0, 2, 4, 6, 1, 3, 5 and then repeat. Equal keys are thus at
    // least seven places apart and fall into different runs of four.
    for (int i = 0; i < n; ++i) items[static_cast<std::size_t>(i)] = {(i * 37) % 7, i};
    XELPointerIndex index;
    for (auto& it : items) index.items.push_back(&it);
    index.fill = 3;
    XELSort(index, CompareItems, nullptr);
    EXPECT_EQ(index.fill, 0);
    ASSERT_EQ(index.Count(), n);
    for (int i = 1; i < n; ++i) {
      auto* a = static_cast<Item*>(index.items[static_cast<std::size_t>(i - 1)]);
      auto* b = static_cast<Item*>(index.items[static_cast<std::size_t>(i)]);
      ASSERT_LE(a->key, b->key);
      // Equal keys from different runs of four keep their order.
      if (a->key == b->key && a->tag / 4 != b->tag / 4) {
        EXPECT_LT(a->tag, b->tag) << n;
      }
    }
  }
}

TEST(XELBinarySearch, LowerBoundTable) {
  std::vector<Item> items = {{10, 0}, {20, 1}, {30, 2}};
  XELPointerIndex index;
  for (auto& it : items) index.items.push_back(&it);
  struct Case {
    int key, want;
  } cases[] = {{5, 0}, {10, 0}, {20, 1}, {25, 2}, {30, 2}, {40, 3}};
  // The result is the first position whose key is not below the wanted one: 25 gives 2, and 40
  // gives 3, the count, because all keys are smaller.
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(XELBinarySearch(index, &c.key, CompareKey, &calls), c.want) << c.key;
    EXPECT_LE(calls, 3);
  }
  XELPointerIndex empty;
  int key = 1, calls = 0;
  // An empty index gives -1, not 0, so the result must be checked before it is used as an insert
  // position.
  EXPECT_EQ(XELBinarySearch(empty, &key, CompareKey, &calls), -1);
}

TEST(XELTimerSchedule, CatchUpAndMissedTicks) {
  // Catch-up 3, held up 2.5 periods after a tick: two ticks at once, one missed.
  XELTimerSchedule s{0, 100, 3, 0};
  int ticks = 0;
  while (s.TakeTick(250)) ++ticks;
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(s.missed, 1);
  EXPECT_EQ(s.base, 200);
  // Catch-up 2, held up 5 periods: one tick, one missed, next due a period
  // after the last whole period.
  XELTimerSchedule t{0, 100, 2, 0};
  ticks = 0;
  while (t.TakeTick(550)) ++ticks;
  EXPECT_EQ(ticks, 1);
  // Four of the five periods got no tick, yet missed rises by one for the whole delay.
  EXPECT_EQ(t.missed, 1);
  EXPECT_FALSE(t.TakeTick(599));
  EXPECT_TRUE(t.TakeTick(600));
  EXPECT_EQ(t.missed, 1);
}

TEST(XELTimer, RateIsClampedAndBadRatesAreRefused) {
  XELTimer timer(2, [] {});
  EXPECT_EQ(timer.Rate(), 10.0);
  EXPECT_EQ(timer.Period(), XELPerfFrequency.load() / 10);
  EXPECT_TRUE(timer.SetRate(2000));
  EXPECT_EQ(timer.Rate(), 1000.0);
  EXPECT_EQ(timer.WholeRate(), 1000);
  EXPECT_TRUE(timer.SetRate(4.6));
  EXPECT_EQ(timer.WholeRate(), 5);
  // NaN <= 0 is false, so a plain test for that would let NaN through. A refused rate leaves the
  // last good one, 4.6, in force.
  for (double bad : {0.0, -5.0, static_cast<double>(NAN)}) {
    EXPECT_FALSE(timer.SetRate(bad));
    EXPECT_EQ(timer.Rate(), 4.6);
  }
}

TEST(XELTimer, TicksOnlyWhileEnabledAndStopsCleanly) {
  std::atomic<int> ticks{0};
  {
    XELTimer timer(2, [&] { ++ticks; });
    EXPECT_TRUE(timer.Alive());
    timer.SetRate(500);
    XELTimerWait(20);
    EXPECT_EQ(ticks.load(), 0);
    timer.SetEnabled(true);
    // At 500 per second five ticks take 10 ms; a loaded machine gets 5 s.
    const std::int64_t until = win::QueryPerformanceCounter() + 5 * win::QueryPerformanceFrequency();
    while (ticks.load() < 5 && win::QueryPerformanceCounter() < until) XELTimerWait(1);
    EXPECT_GE(ticks.load(), 5);
    timer.Stop();
    while (timer.Alive()) XELTimerWait(1);
  }
  EXPECT_GT(XELPerfWaitStep.load(), 0);
  EXPECT_EQ(XELPerfFrequency.load(), win::QueryPerformanceFrequency());
  EXPECT_FALSE(XELTimerNeedsCalibration.load());
}

// The main thread may be busy destroying the timer while a tick waits for
// it: the destructor must not wait for that tick, and the tick must not run
// the handler of a timer that is gone.
TEST(XELTimer, DestroyedWhileATickWaitsForTheMainThread) {
  std::mutex m;
  std::vector<std::function<void()>> queued;
  // The runner stores the calls instead of running them, as a busy main thread would. It is called
  // from the timer's thread, hence the mutex, and it refers to locals, so it must be removed
  // before they go.
  win::SetMainThreadRunner([&](std::function<void()> call, bool) {
    std::lock_guard lock(m);
    queued.push_back(std::move(call));
  });
  std::atomic<int> ticks{0};
  {
    XELTimer timer(2, [&] { ++ticks; });
    timer.SetRate(1000);
    timer.SetEnabled(true);
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard lock(m);
        if (!queued.empty()) break;
      }
      XELTimerWait(1);
    }
  }  // must return although the queued tick never ran
  win::SetMainThreadRunner(nullptr);
  std::lock_guard lock(m);
  ASSERT_EQ(queued.size(), 1u);  // the thread waited for its one tick
  // The stored call runs after its timer is gone and must find that out without touching the
  // timer.
  for (auto& call : queued) call();
  EXPECT_EQ(ticks.load(), 0);
}

TEST(XELText, DurationsPaddingAndDigitGroups) {
  // 3725.9 s is 1 h, 2 min and 5 s with the fraction dropped. Hours are not folded into days, so
  // 360000 s is 100 hours.
  EXPECT_EQ(XELSecondsToText(3725.9L), "1:02:05");
  EXPECT_EQ(XELSecondsToText(-59), "-0:00:59");
  EXPECT_EQ(XELSecondsToText(360000), "100:00:00");
  EXPECT_EQ(XELIntToTextPadded(7, 3), "007");
  EXPECT_EQ(XELIntToTextPadded(1234, 2), "1234");
  struct Case {
    const char* in;
    const char* out;
  } groups[] = {{"1234567", "1 234 567"}, {"  12345 \t", "12 345"}, {" 123 ", "123"}, {"", ""}, {"123456", "123 456"}};
  for (const auto& g : groups) EXPECT_EQ(XELGroupDigits(g.in), g.out) << g.in;
  const std::uint32_t ansi = win::GetACP(), oem = win::GetOEMCP();
  win::SetACP(1252);
  win::SetOEMCP(437);
  EXPECT_EQ(XELOemToAnsi(""), "");
  EXPECT_EQ(XELOemToAnsi("plain"), "plain");
  EXPECT_EQ(XELOemToAnsi("\x82"), "\xE9");  // e acute, 437 to 1252
  win::SetACP(ansi);
  win::SetOEMCP(oem);
}

TEST(XELPaths, TrailingSeparators) {
  EXPECT_EQ(XELIncludeTrailingBackslashA(""), "/");
  EXPECT_EQ(XELIncludeTrailingBackslashA("/a/"), "/a/");
  EXPECT_EQ(XELIncludeTrailingBackslashW(u"/a"), u"/a/");
  EXPECT_EQ(XELIncludeTrailingBackslash(XELWideString(u"x")).View(), u"x/");
  // One separator goes, not all of them; a lone "/" is not kept as a root but becomes empty.
  EXPECT_EQ(XELExcludeTrailingBackslashW(u"/a//"), u"/a/");
  EXPECT_EQ(XELExcludeTrailingBackslash(XELWideString(u"/")).Length(), 0);
  EXPECT_EQ(XELExcludeTrailingBackslash(XELWideString(u"a")).View(), u"a");
}

TEST(XELColors, ContrastAndUnusedColour) {
  struct Case {
    std::uint32_t colour, want;
  } cases[] = {{0xFFFFFF, 0}, {0x000000, 0xFFFFFF}, {0x00FF00, 0}, {0xFF0000, 0xFFFFFF}, {0x80000005, 0}};
  // Red is in the lowest byte, so 0xFF0000 is pure blue and dark enough for white, while pure
  // green takes black.
  for (const auto& c : cases) EXPECT_EQ(XELContrastColor(c.colour), c.want) << std::hex << c.colour;

  // 2 x 2 pixels: black, then colour value 1 (red 1), then others.
  std::uint8_t bits[2 * 6] = {0, 0, 0, 0, 0, 1, 0, 0, 2, 9, 9, 9};
  std::uint32_t out = 77;
  // Rows are 6 bytes apart, two pixels of 3 bytes. The right and bottom edges are exclusive, so 1,
  // 0, 2, 1 below covers one pixel.
  ASSERT_TRUE(XELFindUnusedColor(bits, 6, out, 0, 0, 2, 2));
  EXPECT_EQ(out, 3u);  // 0, 1 and 2 are used
  ASSERT_TRUE(XELFindUnusedColor(bits, 6, out, 1, 0, 2, 1));
  EXPECT_EQ(out, 0u);  // only the pixel of value 1 is looked at
}

TEST(XELTreeIndexFixed, GrowsByLevels) {
  XELTreeIndexFixed t(5);
  int a, b;
  t.Set(3, &a);
  EXPECT_EQ(t.Levels(), 1);
  // The argument 5 gives 32 slots a level, so 40 needs a second level: slot 1 of the root, then
  // slot 8 of its node. Two levels hold 32 * 32 = 1024.
  t.Set(40, &b);
  EXPECT_EQ(t.Levels(), 2);
  EXPECT_EQ(t.Capacity(), 1024u);
  EXPECT_EQ(t.Get(40), &b);
  EXPECT_EQ(t.Get(3), &a);
  EXPECT_EQ(t.Get(39), nullptr);
  EXPECT_EQ(t.Get(5000), nullptr);
  EXPECT_EQ(t.Levels(), 2);
  // The highest index needs seven levels of five bits, 35 bits in all, so a capacity worked out in
  // 32 bits would overflow.
  t.Set(0xFFFFFFFFu, &a);
  EXPECT_EQ(t.Get(0xFFFFFFFFu), &a);
  EXPECT_EQ(t.Get(40), &b);
  t.Clear();
  EXPECT_EQ(t.Levels(), 1);
  EXPECT_EQ(t.Get(40), nullptr);
  EXPECT_EQ(t.Get(3), nullptr);  // the root's slots pointed to nodes, not items
}

TEST(XELSystem, ShutdownGoesThroughTheReplaceableHandler) {
  int calls = 0;
  auto previous = win::SetShutdownHandler([&] {
    ++calls;
    return false;
  });
  EXPECT_TRUE(XELShutdownWindows());  // true on failure
  win::SetShutdownHandler([&] {
    ++calls;
    return true;
  });
  EXPECT_FALSE(XELShutdownWindows());
  EXPECT_EQ(calls, 2);
  win::SetShutdownHandler(previous);
}

TEST(XELSystem, DateHelpers) {
  win::SYSTEMTIME st;
  // 2020-02-29 13:45:58
  std::int32_t dos = (40 << 25) | (2 << 21) | (29 << 16) | (13 << 11) | (45 << 5) | 29;
  // Years count from 1980, so 40 is 2020, and seconds are stored halved, so 29 is 58.
  XELDosDateToSystemTime(st, dos);
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  EXPECT_EQ(st.wSecond, 58);
  // Zero, a negative value, 29 February 2021 and month 13 give year 0 rather than leaving the
  // earlier date in place.
  for (std::int32_t bad : {0, -5, (41 << 25) | (2 << 21) | (29 << 16), (40 << 25) | (13 << 21) | (1 << 16)}) {
    XELDosDateToSystemTime(st, bad);
    EXPECT_EQ(st.wYear, 0) << bad;
  }
  setenv("TZ", "UTC", 1);
  tzset();
  // 2001-09-09 01:46:40.123 UTC = Unix 1000000000.
  std::int64_t ft = (1000000000LL + 11644473600LL) * 10000000 + 1230000;
  // The value counts 100 ns steps from 1601; 11644473600 s lie between that and 1970, and 1230000
  // steps are 123 ms.
  XELFileDateToSystemTime(st, static_cast<std::uint32_t>(ft), static_cast<std::uint32_t>(ft >> 32));
  EXPECT_EQ(st.wYear, 2001);
  EXPECT_EQ(st.wMonth, 9);
  EXPECT_EQ(st.wDay, 9);
  EXPECT_EQ(st.wDayOfWeek, 0);  // a Sunday
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMinute, 46);
  EXPECT_EQ(st.wSecond, 40);
  EXPECT_EQ(st.wMilliseconds, 123);
  win::SYSTEMTIME later = st;
  later.wMilliseconds = 999;
  // Milliseconds take no part: 123 and 999 within one second compare equal.
  EXPECT_EQ(XELCompareSystemTime(st, later), 0);
  later.wSecond = 41;
  EXPECT_EQ(XELCompareSystemTime(st, later), -1);
  EXPECT_EQ(XELCompareSystemTime(later, st), 1);
}

}  // namespace
