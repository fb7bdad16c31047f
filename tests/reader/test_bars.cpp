// The painting rules of the page bar and the position bar, as tables.
#include <gtest/gtest.h>

#include "XEL_Bars.h"

// The fill is elapsed / pageTime * height, rounded and then held within 0..height: 9.95 of 10 over
// 100 rows is 99.5, so 100, while 9.94 gives 99. A page time of zero or less yields -1 instead of
// 0, which keeps "no timing" apart from "just begun"; XELPlanPageBar takes that -1 as its fill.
TEST(PageBar, FillIsElapsedShareOfTheHeightRoundedHalfUp) {
  const struct {
    long double elapsed, pageTime;
    std::int32_t height, fill;
  } cases[] = {
      {0, 10, 100, 0},      {0.049L, 10, 100, 0},  {0.05L, 10, 100, 1}, {5, 10, 100, 50},
      {9.94L, 10, 100, 99}, {9.95L, 10, 100, 100}, {30, 10, 100, 100},  {1, 3, 7, 2},
      {-1, 10, 100, 0},     {2, 0, 100, -1},       {2, -1, 100, -1},    {1, 2, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XELPageBarFill(c.elapsed, c.pageTime, c.height), c.fill) << c.elapsed << "/" << c.pageTime;
}

TEST(PageBar, OnlyNewRowsAreFilledAndANewPageRepaintsWhole) {
  const struct {
    // Here painted is the fill already on screen, with -1 when that isn't known. Only a fill above
    // a known painted value can be drawn as an addition; a smaller one has to restore background
    // below it.
    std::int32_t fill, painted;
    bool forced, paint;
    // Row ranges are half open: {10, 12} covers rows 10 and 11.
    XELBarRows cursor, background;
  } cases[] = {
      {10, 10, false, false, {0, 0}, {0, 0}},     // unchanged: nothing
      {12, 10, false, true, {10, 12}, {0, 0}},    // grown: the two new rows
      {5, 10, false, true, {0, 5}, {5, 100}},     // a new page: whole
      {10, -1, false, true, {0, 10}, {10, 100}},  // unknown: whole
      {10, 10, true, true, {0, 10}, {10, 100}},   // forced: whole
      {-1, 30, false, true, {0, 0}, {0, 100}},    // no page timing: background
      {100, 90, false, true, {90, 100}, {0, 0}},  // full
  };
  for (const auto& c : cases) {
    const XELPageBarPaint p = XELPlanPageBar(c.fill, c.painted, 100, c.forced);
    EXPECT_EQ(p.paint, c.paint) << c.fill << " after " << c.painted;
    if (!p.paint) continue;
    // An empty range may carry any bounds, so both ends are folded to 0 before comparing with the
    // table's {0, 0}.
    EXPECT_EQ(p.cursor.Empty() ? 0 : p.cursor.from, c.cursor.from) << c.fill << " after " << c.painted;
    EXPECT_EQ(p.cursor.Empty() ? 0 : p.cursor.to, c.cursor.to) << c.fill << " after " << c.painted;
    EXPECT_EQ(p.background.Empty() ? 0 : p.background.from, c.background.from) << c.fill << " after " << c.painted;
    EXPECT_EQ(p.background.Empty() ? 0 : p.background.to, c.background.to) << c.fill << " after " << c.painted;
  }
}

// The scale runs over height - 3 rows, which leaves room for a three-row cursor at the end. For
// 150 in 100..200 at height 13, 50 * 10 / 100 gives row 5. Positions outside the range are held to
// its ends.
TEST(PositionBar, RowOfAPosition) {
  const struct {
    // The last case needs 64-bit arithmetic, since 0x7FFFFFFF times 1000 rows overflows 32 bits.
    std::int64_t p, first, last;
    std::int32_t height, row;
  } cases[] = {
      {0, 0, 1000, 103, 0},    {1000, 0, 1000, 103, 100},
      {500, 0, 1000, 103, 50}, {5, 0, 1000, 103, 1},
      {4, 0, 1000, 103, 0},    {2000, 0, 1000, 103, 100},
      {-5, 0, 1000, 103, 0},   {150, 100, 200, 13, 5},
      {10, 0, 0, 103, 0},  // last = first: no scale
      {10, 5, 0, 103, 0},      {10, 0, 1000, 2, 0},
      {1000, 0, 1000, 3, 0},   {0x7FFFFFFFLL, 0, 0x7FFFFFFFLL, 1003, 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XELPositionBarRow(c.p, c.first, c.last, c.height), c.row) << c.p << " in " << c.first << ".." << c.last;
}

TEST(PositionBar, CursorAtLeastThreeRowsNoneAtTheStartOrWithoutAScale) {
  const struct {
    std::int64_t d, e, first, last;
    std::int32_t height;
    // The top row is checked even where no cursor is drawn; it is 0 in those cases.
    std::int32_t top;
    XELBarRows cursor;
  } cases[] = {
      {0, 300, 0, 1000, 103, 0, {0, 0}},                                             // the very beginning: no cursor
      {100, 300, 0, 1000, 103, 10, {10, 30}},                                        // the visible range
      {100, 101, 0, 1000, 103, 10, {10, 13}},                                        // thinner than 3 rows: 3 rows
      {999, 999, 0, 1000, 103, 100, {100, 103}},                                     // the end: the last 3 rows
      {100, 300, 0, 0, 103, 0, {0, 0}},                                              // last <= first: no cursor
      {100, 300, 500, 400, 103, 0, {0, 0}},      {100, 300, 0, 1000, 2, 0, {0, 0}},  // a bar under 3 rows: no cursor
  };
  for (const auto& c : cases) {
    const XELPositionBarPaint p = XELPlanPositionBar(c.d, c.e, c.first, c.last, c.height, {});
    EXPECT_EQ(p.top, c.top) << c.d;
    EXPECT_EQ(p.cursor.Empty() ? 0 : p.cursor.from, c.cursor.from) << c.d;
    EXPECT_EQ(p.cursor.Empty() ? 0 : p.cursor.to, c.cursor.to) << c.d;
  }
}

TEST(PositionBar, BookmarkRows) {
  // Marks sharing a row are both kept, in input order: 1000 and 5000 each give 100.
  const XELPositionBarPaint p = XELPlanPositionBar(0, 0, 0, 1000, 103, {0, 500, 1000, 5000});
  EXPECT_EQ(p.bookmarks, (std::vector<std::int32_t>{0, 50, 100, 100})) << "the last position on row H - 3";
  EXPECT_TRUE(p.cursor.Empty());
  EXPECT_TRUE(XELPlanPositionBar(10, 10, 0, 1000, 0, {5}).bookmarks.empty()) << "no bar, no marks";
}

TEST(BarWidths, OneToThirtyTwoAreStored) {
  // Both limits, 1 and 32, belong to the accepted range.
  for (std::int32_t w : {1, 8, 32}) EXPECT_TRUE(XELBarWidthAccepted(w)) << w;
  for (std::int32_t w : {0, -1, 33, 40}) EXPECT_FALSE(XELBarWidthAccepted(w)) << w;
}
