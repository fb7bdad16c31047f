// The motion steps over a laid-out book: how far the text moves, how the
// speed becomes a frame rate or a page time, and the stop at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XEL_Motion.h"
#include "fixed_layout.h"

namespace {

constexpr std::int64_t kFrequency = 1'000'000;

struct Motion {
  FixedLayout f{std::vector<int>(30, 3)};
  XELOptions o;
  XELReadingLoop loop{f.e.Frame};
  XELMotion m{loop, o, f.e};
  std::vector<std::int32_t> surfaceMoves;
  std::vector<std::int64_t> thresholds;  // the super-scroll threshold at each move
  std::vector<std::pair<std::int32_t, double>> animations;
  int pageDowns = 0;
  // What the screen measures when set (characters, distance).
  bool fakeMeasure = false;
  std::int32_t chars = 0, distance = 0;
  std::int64_t now = 5000;

  Motion() {
    loop.Frequency = kFrequency;
    loop.PageStopwatch.SecondsPerTick = 1.0L / kFrequency;
    loop.hooks.Now = [this] { return now; };
    o.SetQualityPriority(1);
    o.SetMultiScrollSpeed(120);
    o.SetConstantSpeed(1);
    o.SetLinesPerSecond(50);
    o.SetCharsPerSecond(30);
    o.SetJumpLines(100);
    o.SetJumpTextLines(3);
    o.SetJumpPercent(50);
    m.WidthA = 10;
    m.HeightA = 16;
    m.hooks.ScrollSurfaceBy = [this](std::int32_t dy) {
      surfaceMoves.push_back(dy);
      thresholds.push_back(f.e.Frame.SuperScrollThreshold);
    };
    m.hooks.AnimateTextMove = [this](std::int32_t dy, double s) { animations.emplace_back(dy, s); };
    m.hooks.PageDown = [this] { ++pageDowns; };
    m.hooks.MeasureVisibleText = [this](std::int32_t count, std::int32_t* d) {
      if (!fakeMeasure) return XELMeasureVisibleText(f.e, f.e.WindowHeight, count, d);
      if (d != nullptr) *d = distance;
      return chars;
    };
    f.PlaceFirstLineAt(0);
  }
  // The text scrolled past its end.
  void PastTheEnd() {
    XELRenderParagObject* p = f.e.Paragraphs.last;
    while (p->next != nullptr || p->Number < f.e.ParagraphIndex.count - 2) {
      f.e.GoToPosition(0, f.e.ParagraphIndex.PositionAt(f.e.ParagraphIndex.count - 1) - 1);
      p = f.e.Paragraphs.last;
    }
    p->last->MoveTo(-p->last->Height, true);
  }
};

TEST(Motion, EveryStepStopsAutomaticReadingAtTheEndAndMovesNothing) {
  for (int step = 0; step < 3; ++step) {
    for (bool running : {true, false}) {
      SCOPED_TRACE(step * 2 + running);
      Motion t;
      t.PastTheEnd();
      ASSERT_FALSE(t.f.e.CanScroll(false));
      t.o.SetAutoScroll(running ? 1 : 0);
      int stops = 0;
      t.o.OnAutoScrollChange = [&](bool on) { stops += on ? 0 : 1; };
      t.loop.PageTime = 7;
      if (step == 0) t.m.ScrollStep(3);
      if (step == 1) t.m.PageStep(true);
      if (step == 2) t.m.JumpStep(true);
      EXPECT_EQ(t.o.GetAutoScroll(), 0);
      EXPECT_EQ(stops, running ? 1 : 0);
      EXPECT_TRUE(t.surfaceMoves.empty());
      EXPECT_TRUE(t.animations.empty());
      EXPECT_EQ(t.pageDowns, 0);
      EXPECT_EQ(t.loop.PageTime, 7);
    }
  }
}

TEST(Motion, AScrollStepMovesTheSurfaceOrOnePixelOfSuperScroll) {
  struct Case {
    const char* what;
    std::uint8_t technique, superScroll;
    std::int32_t directDraw;
    bool book;
    std::int32_t n;
    std::int32_t moved;
    bool fastThreshold;
  } cases[] = {
      {"hardware", 1, 2, 0, false, 5, -5, false},
      {"direct x without super scroll", 2, 0, 1, false, 5, -5, false},
      {"direct x, super scroll, one pixel", 2, 2, 1, false, 1, -1, false},
      {"direct x, super scroll, catch-up of five", 2, 2, 1, false, 5, -1, true},
      {"direct x fast, super scroll", 3, 1, 2, false, 3, -1, true},
      {"book view", 2, 2, 1, true, 5, -5, false},
      {"no display surfaces", 2, 2, 0, false, 5, -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Motion t;
    t.o.SetScrollMode(c.technique);
    t.o.SetSuperScroll(c.superScroll);
    t.f.e.DirectDrawLevel = c.directDraw;
    t.f.e.BookMode = c.book;
    t.f.e.Frame.FramePeriod = 400;
    t.f.e.Frame.SuperScrollThreshold = 25'000;
    t.m.ScrollStep(c.n);
    EXPECT_EQ(t.loop.PixelsMoved, c.n);
    ASSERT_EQ(t.surfaceMoves, std::vector<std::int32_t>{c.moved});
    EXPECT_EQ(t.thresholds[0], c.fastThreshold ? 401 : 25'000);
    EXPECT_EQ(t.f.e.Frame.SuperScrollThreshold, 25'000);
  }
}

TEST(Motion, VariableSpeedFollowsTheCharactersOnTheScreen) {
  struct Case {
    const char* what;
    std::int32_t chars, distance, cps;
    std::int32_t k;
    std::int64_t period;
  } cases[] = {
      // 200 px for 100 characters at 30 a second: 60 px a second.
      {"measured", 100, 200, 30, 1, kFrequency / 60},
      // Empty screen: half a line of "A" (10), at least CPS / 2 = 15
      // characters over one "A" height: 16 x 30 / 15 = 32 px a second.
      {"empty screen", 0, 0, 30, 1, kFrequency / 32},
      // CPS 1: at least one character, at least one text height: 16 / 10.
      {"one character a second", 0, 0, 1, 1, static_cast<std::int64_t>(kFrequency / 1.6)},
      // 5000 characters a second, at least 2500 counted, over 2000 px:
      // 4000 px a second, 34 px a frame under the cap of 120 frames.
      {"fast", 100, 2000, 5000, 34, 8500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Motion t;
    t.fakeMeasure = true;
    t.chars = c.chars;
    t.distance = c.distance;
    t.o.SetCharsPerSecond(c.cps);
    t.m.UpdateScrollRate();
    EXPECT_EQ(t.loop.PixelsPerFrame, c.k);
    EXPECT_NEAR(t.f.e.Frame.FramePeriod, c.period, 1);
  }
}

TEST(Motion, PageTimeFromTheSpeed) {
  struct Case {
    const char* what;
    bool constant;
    std::int32_t chars, lps, cps;
    long double seconds;
  } cases[] = {
      {"100 px at 50 lines a second", true, 0, 50, 30, 2.0L},
      {"120 characters at 30 a second", false, 120, 50, 30, 4.0L},
      {"empty screen: at least CPS / 2 characters", false, 0, 50, 30, 0.5L},
      {"speed 0 taken as 1", true, 0, 0, 30, 100.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Motion t;
    t.fakeMeasure = true;
    t.chars = c.chars;
    t.o.SetConstantSpeed(c.constant ? 1 : 0);
    t.o.SetLinesPerSecond(c.lps);
    t.o.SetCharsPerSecond(c.cps);
    t.m.PageStep(false);
    EXPECT_EQ(t.pageDowns, 0);
    EXPECT_EQ(t.loop.PageStopwatch.Start, t.now);
    EXPECT_NEAR(static_cast<double>(t.loop.PageTime), static_cast<double>(c.seconds), 1e-12);
    t.m.PageStep(true);
    EXPECT_EQ(t.pageDowns, 1);
  }
}

TEST(Motion, JumpsByPixelsTextLinesOrPercentOfThePage) {
  struct Case {
    const char* what;
    std::int32_t kind, lines, percent, height, distance;
    std::int32_t jump;
  } cases[] = {
      {"pixel lines", 0, 100, 50, 100, 0, 100},      {"pixel lines below 2", 0, 0, 50, 100, 0, 1},
      {"text lines", 1, 100, 50, 100, 57, 57},       {"half the page", 2, 100, 50, 150, 0, 75},
      {"1 percent of 150 px", 2, 100, 1, 150, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Motion t;
    t.fakeMeasure = true;
    t.distance = c.distance;
    t.f.e.WindowHeight = c.height;
    t.o.SetJumpMode(c.kind);
    t.o.SetJumpLines(c.lines);
    t.o.SetJumpPercent(c.percent);
    EXPECT_EQ(t.m.JumpPixels(), c.jump);
  }
}

TEST(Motion, AJumpMovesAnimatedAndTimesTheNextOne) {
  for (bool constant : {true, false}) {
    SCOPED_TRACE(constant);
    Motion t;
    t.fakeMeasure = true;
    t.chars = 60;
    t.o.SetConstantSpeed(constant ? 1 : 0);
    t.loop.PageTime = 9;
    t.m.JumpStep(false);
    EXPECT_TRUE(t.animations.empty());
    t.now += 1000;
    t.m.JumpStep(true);
    ASSERT_EQ(t.animations.size(), 1u);
    EXPECT_EQ(t.animations[0].first, -100);
    EXPECT_EQ(t.animations[0].second, 0.5);
    EXPECT_EQ(t.loop.PageStopwatch.Start, t.now);
    // 100 px at 50 a second; or 60 characters at 30 a second for a whole
    // page of 100 px, so 2 s for the 100 px of the jump.
    EXPECT_NEAR(static_cast<double>(t.loop.PageTime), 2.0, 1e-12);
  }
}

TEST(Motion, TheTextOnTheScreenIsMeasuredFromTheLaidOutLines) {
  Motion t;
  std::int32_t d = -1;
  const std::int32_t chars = XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 0, &d);
  int lines = 0;
  std::int32_t words = 0;
  for (XELRenderScreenLine* s = t.f.e.ScreenLines.first; s != nullptr; s = s->next) {
    ++lines;
    for (XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next) words += w->Text.Length();
  }
  ASSERT_GE(lines, 3);
  EXPECT_EQ(chars, words + 2 * lines);
  const XELRenderLineObject* first = t.f.e.ScreenLines.first->Line;
  const XELRenderLineObject* last = t.f.e.ScreenLines.last->Line;
  EXPECT_EQ(d, last->Y + last->TextBottom - (first->Y + first->TextTop));
  // With a count: the top of the line after that many wholly visible lines.
  XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 2, &d);
  EXPECT_EQ(d, first->Next()->Next()->Y + first->Next()->Next()->TextTop);
  // Nothing laid out: nothing on the screen.
  XELRenderParag empty;
  EXPECT_EQ(XELMeasureVisibleText(empty, 100, 0, &d), 0);
  EXPECT_EQ(d, 0);
}

// A picture line counts its visible area times the picture factor; the
// image-speed table's ends and middle give 20, 1 and 1/20 times the letters
// that area would hold.
TEST(Motion, APictureOnScreenCountsItsAreaTimesTheImageSpeedFactor) {
  Motion t;
  XELRenderLineObject* line = t.f.e.ScreenLines.first->Line->Next();
  const std::int32_t plain = XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 0, nullptr);
  EXPECT_EQ(XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 0, nullptr, 1.0), plain) << "no picture yet";
  line->PictureWidth = 40;
  line->PictureHeight = 30;
  const double area = static_cast<double>(line->TextBottom - line->TextTop) * 40;
  const double letters = 1.0 / 100;  // an "A" of 10 x 10 pixels
  const std::pair<int, double> speeds[] = {{0, 20.0}, {50, 1.0}, {100, 1.0 / 20}};
  for (const auto& [speed, factor] : speeds) {
    SCOPED_TRACE(speed);
    const double table = std::pow(std::exp(std::log(20.0) * 0.02), 50 - speed);
    EXPECT_NEAR(table, factor, 1e-9);
    EXPECT_EQ(XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 0, nullptr, table * letters),
              plain + static_cast<std::int32_t>(area * factor * letters));
  }
  // A line whose picture has no height shows none.
  line->PictureHeight = 0;
  EXPECT_EQ(XELMeasureVisibleText(t.f.e, t.f.e.WindowHeight, 0, nullptr, 20.0), plain);
}

}  // namespace
