// Page and line steps, the end of the book, the saved reading position and
// the page speed over a laid-out book with fixed metrics.
#include <gtest/gtest.h>

#include "XEL_Navigate.h"
#include "fixed_layout.h"

namespace {

constexpr int kH = FixedLayout::kH;

int Top(const XELRenderLineObject* l) {
  return l->Y + l->TextTop;
}
int Bottom(const XELRenderLineObject* l) {
  return l->Y + l->TextBottom;
}

// Where a step leaves the text: every case of the lines around the screen.
TEST(Navigate, PageAndLineStepsLandOnTheLineOfTheirCase) {
  // 12 paragraphs of 2 lines; the book is 24 lines, the window about 5.
  struct Case {
    const char* what;
    int firstY;  // y of the book's first line (the screen's place in the book)
    int k;
  };
  const Case cases[] = {
      {"start of the book, a quarter down", kH / 4, 6},
      {"inside the book", -100, 7},
      {"last screen", -1000, 3},  // moved below to the last screen
      {"past the end", -5000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedLayout f(std::vector<int>(12, 2));
    const int g = f.e.LineHeight / 20;
    if (c.firstY >= -100) {
      f.PlaceFirstLineAt(c.firstY);
    } else {
      // The last line's bottom at the window's bottom, or above the window.
      XELRenderLineObject* last = f.e.Paragraphs.last->last;
      while (f.e.Paragraphs.last->Number < 11) {
        f.PlaceFirstLineAt(f.FirstLine()->Y - kH);
        last = f.e.Paragraphs.last->last;
      }
      last->MoveTo(c.firstY == -1000 ? kH - last->TextBottom : -last->Height - 5, true);
    }
    const XELReferenceLines r = XELFindReferenceLines(f.e, kH);
    ASSERT_EQ(r.k, c.k);
    switch (c.k) {
      case 6:  // no line before the screen
        EXPECT_EQ(XELPageDownDistance(f.e, kH), g - Top(r.N));
        EXPECT_TRUE(f.e.PositionPlaced);
        EXPECT_EQ(XELPageUpDistance(f.e, kH), kH - Top(r.A));
        EXPECT_FALSE(f.e.PositionPlaced);
        // The line after the screen comes up to the bottom.
        EXPECT_EQ(XELLineDownDistance(f.e, kH), kH - Bottom(r.N));
        EXPECT_FALSE(f.e.PositionPlaced) << "anchored at the bottom";
        EXPECT_EQ(XELLineUpDistance(f.e, kH), kH - Bottom(r.Z->Prev()));
        EXPECT_FALSE(f.e.PositionPlaced);
        break;
      case 7:
        EXPECT_EQ(XELPageDownDistance(f.e, kH), g - Top(r.N));
        EXPECT_EQ(XELPageUpDistance(f.e, kH), kH - Bottom(r.P));
        EXPECT_EQ(XELLineDownDistance(f.e, kH), g - Top(r.A->Next()));
        EXPECT_EQ(XELLineUpDistance(f.e, kH), g - Top(r.P));
        break;
      case 3:  // nothing after the screen
        EXPECT_EQ(XELPageDownDistance(f.e, kH), g - Bottom(r.Z));
        EXPECT_EQ(XELPageUpDistance(f.e, kH), kH - Bottom(r.P));
        break;
      case 1:  // only the last line, above the window
        EXPECT_EQ(XELPageDownDistance(f.e, kH), 0);
        EXPECT_EQ(XELPageUpDistance(f.e, kH), kH - Bottom(r.P));
        EXPECT_EQ(XELLineDownDistance(f.e, kH), g - Bottom(r.P));
        EXPECT_EQ(XELLineUpDistance(f.e, kH), g - Top(r.P));
        break;
    }
  }
}

TEST(Navigate, APageDownPutsTheLineAfterTheScreenAtTheTopGap) {
  FixedLayout f(std::vector<int>(12, 2));
  f.PlaceFirstLineAt(0);
  const XELReferenceLines r = XELFindReferenceLines(f.e, kH);
  ASSERT_NE(r.N, nullptr);
  const std::int64_t next = r.N->StartPos;
  const int d = XELPageDownDistance(f.e, kH);
  f.e.Paragraphs.last->last->MoveTo(f.e.Paragraphs.last->last->Y + d, true);
  ASSERT_NE(f.e.ScreenLines.first, nullptr);
  EXPECT_EQ(f.e.ScreenLines.first->Line->StartPos, next);
  EXPECT_EQ(Top(f.e.ScreenLines.first->Line), f.e.LineHeight / 20);
  // A page-up from there brings the old last line back to the bottom.
  const XELRenderLineObject* before = XELFindReferenceLines(f.e, kH).P;
  const int u = XELPageUpDistance(f.e, kH);
  EXPECT_EQ(Bottom(before) + u, kH);
}

TEST(Navigate, TheEndOfTheBookStandsAQuarterAboveTheBottom) {
  FixedLayout f(std::vector<int>(12, 2));
  const auto end = static_cast<std::int32_t>(f.e.ParagraphIndex.PositionAt(f.e.ParagraphIndex.count - 1));
  XELPlaceBookEnd(f.e, end, kH);
  const XELRenderLineObject* last = f.e.Paragraphs.last->last;
  EXPECT_EQ(f.e.Paragraphs.last->Number, 11);
  EXPECT_EQ(Bottom(last), 3 * kH / 4 - f.e.LineHeight / 20);
  EXPECT_FALSE(f.e.CanScroll(false) && Bottom(last) > kH);
}

TEST(Navigate, TheSavedPositionOfTheScreen) {
  struct Case {
    const char* what;
    int place;  // 0 top line at y = -7, 1 past the end, 2 below the window, 3 nothing laid out
    int height;
    bool saved;
    int subPosition, percent;
  };
  const Case cases[] = {
      {"top line 7 pixels down", 0, kH, true, 7 * 65536 / kH, -1},
      {"a window of no height", 0, 0, true, 0, -1},
      {"past the end", 1, kH, true, 0xC000, 100},
      {"text below the window", 2, kH, true, 0, 0},
      {"nothing laid out", 3, kH, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedLayout f(std::vector<int>(12, 2));
    const auto end = static_cast<std::int32_t>(f.e.ParagraphIndex.PositionAt(f.e.ParagraphIndex.count - 1));
    if (c.place == 0) {
      f.FirstLine()->Next()->Next()->MoveTo(7, true);
    } else if (c.place == 1) {
      f.PlaceFirstLineAt(-100000);
    } else if (c.place == 2) {
      f.PlaceFirstLineAt(kH + 10);
    } else {
      f.e.FreeParagraphs();
    }
    XELSavedPosition at;
    ASSERT_EQ(XELReadingPositionToSave(f.e, 0, end, c.height, at), c.saved);
    if (!c.saved) continue;
    EXPECT_EQ(at.subPosition, c.subPosition);
    if (c.place == 0) {
      const XELRenderLineObject* top = f.e.ScreenLines.first->Line;
      EXPECT_EQ(at.position, top->StartPos);
      EXPECT_EQ(at.percent, static_cast<int>(std::floor(top->StartPos * 100.0 / end + 0.5)));
    } else {
      EXPECT_EQ(at.position, c.place == 1 ? end - 1 : 0);
      EXPECT_EQ(at.percent, c.percent);
    }
  }
}

TEST(Navigate, PercentReadRoundsToTheNearestAndAnEmptyBookIsAtZero) {
  FixedLayout f(std::vector<int>(3, 2));
  f.PlaceFirstLineAt(0);
  const XELRenderLineObject* top = f.e.ScreenLines.first->Line;
  ASSERT_EQ(top->StartPos, 0);
  XELSavedPosition at;
  struct Case {
    std::int32_t first, end;
    std::int32_t percent;
  } cases[] = {{0, 3, 0}, {-1, 2, 33}, {-199, 1, 100}, {-199, 2, 99}, {0, 0, 0}, {5, 5, 0}};
  // -199 .. 1: position 0 is 199/200 = 99.5 % of the way: 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end - c.first);
    ASSERT_TRUE(XELReadingPositionToSave(f.e, c.first, c.end, kH, at));
    EXPECT_EQ(at.percent, c.percent);
  }
}

TEST(Navigate, PageSpeedFromTwoPageSteps) {
  struct Case {
    long double seconds;
    std::int32_t height, chars;
    bool stored;
    std::int32_t pixels, characters;
  } cases[] = {
      {2.0L, 600, 500, true, 300, 250}, {0.5L, 600, 100, true, 1200, 200},
      {0.1L, 600, 100, false, 0, 0},     // 6000 pixels a second: a key held down
      {1300.0L, 600, 100, false, 0, 0},  // a pause of more than 2 x H seconds
      {0.0L, 600, 100, false, 0, 0},    {-1.0L, 600, 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.seconds));
    std::int32_t pixels = 0, characters = 0;
    EXPECT_EQ(XELPageSpeed(c.seconds, c.height, c.chars, pixels, characters), c.stored);
    EXPECT_EQ(pixels, c.pixels);
    EXPECT_EQ(characters, c.characters);
  }
}

}  // namespace
