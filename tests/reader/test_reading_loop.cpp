// The reading loop on a made-up clock: when frames are stepped and by how
// much, how late frames catch up, when the loop waits, pumps or steps pages.
#include <gtest/gtest.h>

#include <vector>

#include "XEL_ReadingLoop.h"

namespace {

constexpr std::int64_t kFrequency = 1'000'000;  // ticks per second
constexpr std::int64_t kMs = kFrequency / 1000;

struct FakeProgram {
  XELFrameTiming frame;
  XELReadingLoop loop{frame};
  std::int64_t now = 0;
  // What rendering does: its answer, and how long a call takes.
  bool renderIdle = true;
  std::int64_t renderCost = 0;
  std::vector<std::int32_t> steps;
  std::vector<bool> pageSteps;
  int waits = 0, pumps = 0, blockingPumps = 0, stopSpeaking = 0, cursorBars = 0;
  bool speaking = false;

  FakeProgram() {
    loop.Frequency = kFrequency;
    loop.WaitMargin = kMs;
    loop.PageStopwatch.SecondsPerTick = 1.0L / kFrequency;
    XELReadingLoop::Hooks& h = loop.hooks;
    h.Now = [this] { return now; };
    h.Wait = [this] {
      ++waits;
      now += kMs;
    };
    // Handling messages takes a little time, so a spinning loop gets on.
    h.Pump = [this] {
      ++pumps;
      now += kMs / 10;
    };
    h.PumpBlocking = [this] { ++blockingPumps; };
    h.RenderUntil = [this](std::int64_t) {
      now += renderCost;
      return renderIdle;
    };
    h.ScrollStep = [this](std::int32_t n) { steps.push_back(n); };
    // A page stays two seconds.
    auto page = [this](bool move) {
      pageSteps.push_back(move);
      loop.PageStopwatch.Restart(now);
      loop.PageTime = 2.0L;
    };
    h.PageStep = page;
    h.JumpStep = page;
    h.Speaking = [this] { return speaking; };
    h.StopSpeaking = [this] {
      ++stopSpeaking;
      speaking = false;
    };
    h.PaintCursorBar = [this] { ++cursorBars; };
    loop.Start();
  }
};

TEST(ReadingLoop, FramesAreSteppedByTheClockAndLateFramesCatchUpByWholePeriods) {
  const std::int64_t P = 10'000;
  struct Case {
    const char* what;
    std::int64_t at;  // counter when the pass starts, frame clock at 0
    bool skip;
    std::vector<std::int32_t> steps;
    std::int32_t late;
    std::int64_t clock;
  } cases[] = {
      {"not yet due", P / 2, false, {}, 0, 0},
      {"due this tick", P, false, {2}, 0, P},
      {"on time", P + P / 2, false, {2}, 0, P},
      {"two periods late", 2 * P, true, {2}, 1, 2 * P},
      {"3.5 periods, skipping frames", 3 * P + P / 2, true, {3}, 1, 3 * P},
      {"3.5 periods, not skipping", 3 * P + P / 2, false, {2}, 1, 3 * P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProgram t;
    t.loop.PixelsPerFrame = 2;
    t.frame.FramePeriod = P;
    t.loop.SkipFrames = c.skip;
    t.loop.AutoReading = true;
    t.now = c.at;
    t.loop.Pass();
    EXPECT_EQ(t.steps, c.steps);
    EXPECT_EQ(t.loop.LateFrames, c.late);
    EXPECT_EQ(t.frame.FrameClock, c.clock);
  }
}

TEST(ReadingLoop, ALateFrameIsFollowedByFramesInTheNormalRhythm) {
  FakeProgram t;
  const std::int64_t P = 10 * kMs;
  t.frame.FramePeriod = P;
  t.loop.AutoReading = true;
  t.loop.SkipFrames = true;
  t.now = 5 * P + P / 2;  // a hiccup of five frames
  t.loop.Pass();
  ASSERT_EQ(t.steps, std::vector<std::int32_t>{5});
  // From here the fake's 1 ms waits take the time: one frame a period.
  while (t.now < 10 * P) t.loop.Pass();
  EXPECT_EQ(t.steps, (std::vector<std::int32_t>{5, 1, 1, 1, 1}));
  EXPECT_EQ(t.loop.LateFrames, 1);
}

TEST(ReadingLoop, EconomyModeStepsUpToOneWaitEarlyAndHighPrecisionNever) {
  for (std::int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    FakeProgram t;
    const std::int64_t P = 10 * kMs;
    t.frame.FramePeriod = P;
    t.loop.TimerMode = mode;
    t.loop.AutoReading = true;
    // Half a wait before the frame: too near for a wait.
    t.now = P - kMs / 2;
    t.loop.Pass();
    EXPECT_TRUE(t.steps.empty());
    EXPECT_EQ(t.waits, 0);
    EXPECT_EQ(t.loop.StepNow, mode == 1);
    t.loop.Pass();
    EXPECT_EQ(t.steps.size(), mode == 1 ? 1u : 0u);
    if (mode == 1) {
      EXPECT_EQ(t.frame.FrameClock, P);
    }
  }
}

TEST(ReadingLoop, AStoppedLoopRendersPumpsAndSleepsUntilTheNextMessage) {
  for (std::uint8_t mode : {0, 1, 2, 5}) {
    SCOPED_TRACE(int(mode));
    FakeProgram t;
    t.loop.ReadingMode = mode;
    t.frame.FramePeriod = kMs;
    t.loop.PageTime = 3;
    t.speaking = true;
    t.now = 100 * kMs;
    t.loop.Pass();
    EXPECT_TRUE(t.steps.empty());
    EXPECT_TRUE(t.pageSteps.empty());
    // No 1 ms waits while the text stands: the loop sleeps until a message.
    EXPECT_EQ(t.waits, 0);
    EXPECT_EQ(t.blockingPumps, 1);
    EXPECT_GE(t.pumps, 1);
    EXPECT_EQ(t.stopSpeaking, 1);
    EXPECT_EQ(t.loop.PageTime, 0);
    // A program without a blocking pump waits a millisecond instead.
    t.loop.hooks.PumpBlocking = nullptr;
    t.loop.Pass();
    EXPECT_EQ(t.waits, 1);
    EXPECT_EQ(t.blockingPumps, 1);
  }
}

TEST(ReadingLoop, WhileWordImagesRemainTheLoopPumpsEverySixteenthOfASecond) {
  FakeProgram t;
  t.loop.ReadingMode = 0;
  t.renderIdle = false;
  t.renderCost = kMs;
  while (t.now < kFrequency) t.loop.Pass();
  EXPECT_EQ(t.waits, 0);
  EXPECT_GE(t.pumps, 15);
  EXPECT_LE(t.pumps, 16);
}

TEST(ReadingLoop, PageModesStepWhenThePageTimeIsOver) {
  for (std::uint8_t mode : {1, 5, 6}) {
    SCOPED_TRACE(int(mode));
    FakeProgram t;
    t.loop.ReadingMode = mode;
    t.loop.AutoReading = true;
    // The first pass only times the page.
    t.loop.Pass();
    EXPECT_EQ(t.pageSteps, std::vector<bool>{false});
    while (t.now <= 2 * kFrequency) t.loop.Pass();
    EXPECT_EQ(t.pageSteps, std::vector<bool>{false});
    t.loop.Pass();
    EXPECT_EQ(t.pageSteps, (std::vector<bool>{false, true}));
    EXPECT_GT(t.cursorBars, 0);
  }
}

TEST(ReadingLoop, SpeechWithIdleModeSleepsUntilTheNextMessage) {
  for (bool idle : {false, true}) {
    FakeProgram t;
    t.loop.ReadingMode = 3;
    t.loop.AutoReading = true;
    t.loop.SpeechIdle = idle;
    t.loop.Pass();
    EXPECT_TRUE(t.pageSteps.empty());
    EXPECT_EQ(t.blockingPumps, idle ? 1 : 0);
    EXPECT_EQ(t.waits, idle ? 0 : 1);
  }
}

TEST(ReadingLoop, StartingAutomaticReadingRestartsTheClockAndTheStatistics) {
  FakeProgram t;
  t.loop.LateFrames = 4;
  t.loop.PixelsMoved = 9;
  t.now = 77;
  t.loop.SetAutoReading(true);
  EXPECT_EQ(t.frame.FrameClock, 77);
  EXPECT_EQ(t.loop.LateFrames, 0);
  EXPECT_EQ(t.loop.PixelsMoved, 0);
  // Five ticks make a second of statistics.
  t.loop.PixelsMoved = 120;
  t.loop.LateFrames = 2;
  for (int i = 0; i < 4; ++i) t.loop.StatisticsTick();
  EXPECT_EQ(t.loop.PixelsPerSecondShown, 0);
  t.loop.StatisticsTick();
  EXPECT_EQ(t.loop.PixelsPerSecondShown, 120);
  EXPECT_EQ(t.loop.LateFramesPerSecondShown, 2);
  EXPECT_EQ(t.loop.PixelsMoved, 0);
}

TEST(FrameRate, PixelsPerFrameAndPeriodFollowTheFrameCap) {
  struct Case {
    std::int32_t rate;
    std::int32_t k;
    std::int64_t period;  // at 1e6 ticks a second
  } cases[] = {
      {50, 1, 20'000},  {119, 1, 8'403},   {120, 2, 16'666},   {240, 3, 12'500},
      {300, 3, 10'000}, {0, 1, 1'000'000}, {-7, 1, 1'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    XELFrameTiming frame;
    XELReadingLoop loop(frame);
    loop.Frequency = kFrequency;
    loop.SetPixelRate(c.rate, 120);
    EXPECT_EQ(loop.PixelsPerFrame, c.k);
    EXPECT_EQ(frame.FramePeriod, c.period);
  }
}

TEST(WindowPlace, TheSavedRectangleIsKeptOnTheScreenAndAtLeast640By480) {
  struct Case {
    XELBounds saved;
    XELBounds placed;
  } cases[] = {
      {{100, 50, 800, 600}, {100, 50, 800, 600}},
      {{-20, -5, 500, 300}, {0, 0, 640, 480}},
      {{1800, 1000, 900, 700}, {1020, 380, 900, 700}},  // moved back onto the screen, its size kept
      {{1500, 100, 900, 1200}, {1020, 0, 900, 1080}},
      {{2500, 1300, 800, 600}, {1120, 480, 800, 600}},  // a monitor that is gone
      {{0, 0, 4000, 3000}, {0, 0, 1920, 1080}},
      {{2147483000, -2147483000, 2147483000, 2147483000}, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const XELBounds p = XELPlaceMainWindow(c.saved, {0, 0, 1920, 1080});
    EXPECT_EQ(p.left, c.placed.left);
    EXPECT_EQ(p.top, c.placed.top);
    EXPECT_EQ(p.width, c.placed.width);
    EXPECT_EQ(p.height, c.placed.height);
  }
  // A work area that does not start at 0 (a panel on the left, a monitor
  // right of the primary one).
  const XELBounds right = XELPlaceMainWindow({3000, 100, 700, 500}, {1280, 24, 1280, 776});
  EXPECT_EQ(right.left, 1860);
  EXPECT_EQ(right.top, 100);
  const XELBounds small = XELPlaceMainWindow({3000, 100, 700, 500}, {0, 0, 600, 400});
  EXPECT_EQ(small.left, 0);
  EXPECT_EQ(small.width, 640);
}

}  // namespace
