// What the page bar and the position bar beside the text paint, without a
// window: the page bar's fill from the page's elapsed time, the rows a
// repaint has to touch, and the position bar's rows for the visible range
// and the bookmarks. The window paints the rows these give.
#pragma once
#include <cstdint>
#include <vector>

// Rows [from, to) in one colour; empty when from >= to.
struct XELBarRows {
  std::int32_t from = 0, to = 0;
  bool Empty() const { return from >= to; }
};

// The page bar's filled rows: floor(elapsed / pageTime x H + 0.5) within
// 0..H; -1 without page timing (pageTime not above 0).
std::int32_t XELPageBarFill(long double elapsedSeconds, long double pageTime, std::int32_t height);

// What a paint of the page bar does for a new fill, given the fill painted
// last (-1 unknown). Nothing when not forced and unchanged; the whole bar
// when forced, when unknown, when the fill shrank (a new page) or without
// page timing (fill -1: all background); else only the newly elapsed rows.
struct XELPageBarPaint {
  bool paint = false;
  XELBarRows cursor, background;
};
XELPageBarPaint XELPlanPageBar(std::int32_t fill, std::int32_t painted, std::int32_t height, bool forced);

// The position bar's scale: row of text position p within the book's
// [first, last], floor((p - first) x (H - 3) / (last - first) + 0.5) within
// 0..H-3. A book whose last position is not after its first, or a bar lower
// than 3 rows, has no scale: row 0.
bool XELPositionBarScaled(std::int64_t first, std::int64_t last, std::int32_t height);
std::int32_t XELPositionBarRow(std::int64_t p, std::int64_t first, std::int64_t last, std::int32_t height);

// The position bar for a visible range [d, e] of the text: the cursor's top
// row (the value remembered between paints), the cursor's rows (none at the
// very beginning of the book, or without a scale; else at least 3 rows) and
// one row per bookmark.
struct XELPositionBarPaint {
  std::int32_t top = 0;
  XELBarRows cursor;
  std::vector<std::int32_t> bookmarks;
};
XELPositionBarPaint XELPlanPositionBar(std::int64_t d, std::int64_t e, std::int64_t first, std::int64_t last,
                                       std::int32_t height, const std::vector<std::int64_t>& bookmarks);

// A bar width typed on the options page: stored only within 1..32.
bool XELBarWidthAccepted(std::int32_t width);
