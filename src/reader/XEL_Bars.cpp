/*
 * Turns elapsed time and text positions into rows of two bars, so that the painting code needs no
 * arithmetic of its own. The page bar first gets a fill, which is then compared with the fill
 * painted last to keep the repaint small. The position bar maps the visible range and the
 * bookmarks through one shared scale.
 */
#include "XEL_Bars.h"

#include <algorithm>
#include <cmath>

std::int32_t XELPageBarFill(long double elapsedSeconds, long double pageTime, std::int32_t height) {
  if (!(pageTime > 0)) return -1;
  // 30 s of a 60 s page on 101 rows give floor(50.5 + 0.5) = 51. The range is tested before the
  // cast, since a large quotient would not fit 32 bits.
  const long double f = std::floor(elapsedSeconds / pageTime * height + 0.5L);
  if (!(f > 0)) return 0;
  return f >= height ? std::max(height, 0) : static_cast<std::int32_t>(f);
}

XELPageBarPaint XELPlanPageBar(std::int32_t fill, std::int32_t painted, std::int32_t height, bool forced) {
  XELPageBarPaint p;
  if (fill < 0) {
    p.paint = true;
    p.background = {0, height};
    return p;
  }
  if (!forced && fill == painted) return p;
  p.paint = true;
  if (forced || painted < 0 || fill < painted) {
    p.cursor = {0, fill};
    p.background = {fill, height};
  } else {
    // Going from 10 to 14 paints rows 10 to 13 and leaves the rest alone.
    p.cursor = {painted, fill};
  }
  return p;
}

bool XELPositionBarScaled(std::int64_t first, std::int64_t last, std::int32_t height) {
  return last > first && height >= 3;
}

std::int32_t XELPositionBarRow(std::int64_t p, std::int64_t first, std::int64_t last, std::int32_t height) {
  if (!XELPositionBarScaled(first, last, height)) return 0;
  // Rows end at height - 3 so that a cursor of three rows still fits: position 500 of 0..1000 on
  // 103 rows gives floor(50 + 0.5) = 50.
  const long double y =
      std::floor(static_cast<long double>(p - first) * (height - 3) / static_cast<long double>(last - first) + 0.5L);
  if (!(y > 0)) return 0;
  return y >= height - 3 ? height - 3 : static_cast<std::int32_t>(y);
}

XELPositionBarPaint XELPlanPositionBar(std::int64_t d, std::int64_t e, std::int64_t first, std::int64_t last,
                                       std::int32_t height, const std::vector<std::int64_t>& bookmarks) {
  XELPositionBarPaint p;
  p.top = XELPositionBarRow(d, first, last, height);
  // At the very beginning of the book the bar shows no cursor; without a
  // scale (an empty book, a bar too low) there is nothing to point at.
  if (d > 0 && XELPositionBarScaled(first, last, height))
    p.cursor = {p.top, std::max(p.top + 3, XELPositionBarRow(e, first, last, height))};
  if (height > 0)
    for (std::int64_t b : bookmarks) p.bookmarks.push_back(XELPositionBarRow(b, first, last, height));
  return p;
}

bool XELBarWidthAccepted(std::int32_t width) {
  return width >= 1 && width <= 32;
}
