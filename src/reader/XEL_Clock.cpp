/*
 * Works out what the speed gauge shows and what a press on it means; no function keeps state
 * between calls. The gauge text and the hint both read an XELGaugePosition through the same share
 * and page helpers, so a change to their rounding shows in both. A press is tested against the
 * rectangles that XELLayoutGauge returned, so the geometry must be computed again whenever the
 * gauge or its arrows change size.
 */
#include "XEL_Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string TwoDigits(std::int32_t v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

// The position's share of the book in units of `scale` (rounded), and the
// page of T total pages; an empty book counts as its start.
std::int64_t Share(const XELGaugePosition& p, std::int64_t scale) {
  const std::int64_t span = static_cast<std::int64_t>(p.end) - p.first;
  if (span <= 0) return 0;
  // The added half rounds to nearest: position 2 of 3 at scale 1000 is 666.7 and gives 667. The
  // result is not limited to the scale here.
  return static_cast<std::int64_t>(
      std::floor(static_cast<long double>(static_cast<std::int64_t>(p.position) - p.first) * scale / span + 0.5L));
}

std::int64_t PageOfTotal(const XELGaugePosition& p) {
  const std::int64_t span = static_cast<std::int64_t>(p.end) - p.first;
  if (span <= 0) return 1;
  // With 10 pages over 1000 positions, position 250 gives floor(3.5), page 3. The end position
  // would give page 11, which the cap below brings back to 10.
  const auto c = static_cast<std::int64_t>(
      std::floor(static_cast<long double>(static_cast<std::int64_t>(p.position) - p.first) * p.totalPages / span + 1));
  return std::min<std::int64_t>(c, p.totalPages);
}

bool PagesOfTotal(const XELGaugePosition& p) {
  return p.goToMode == 1 && p.totalPages > 0;
}
bool PagesOfSize(const XELGaugePosition& p) {
  // A smaller size turns the mode off, so the gauge text shows percent and never divides by zero.
  return p.goToMode == 2 && p.pageSize >= 100;
}

}  // namespace

std::string FormatClockTime(bool withSeconds, std::int32_t hour, std::int32_t minute, std::int32_t second,
                            bool clock24) {
  if (clock24) {
    std::string text = std::to_string(hour) + ":" + TwoDigits(minute);
    if (withSeconds) text += ":" + TwoDigits(second);
    return text;
  }
  std::string text = ":" + TwoDigits(minute);
  if (withSeconds) text += ":" + TwoDigits(second);
  text += hour > 11 ? "P" : "A";
  std::string prefix;
  // Hours 22 and 23 need the narrow one again ("S0", "S1"), while 13 to 21 become "1" to "9".
  if (hour == 0)
    prefix = "S2";
  else if (hour <= 9)
    prefix = std::to_string(hour);
  else if (hour <= 12)
    prefix = "S" + std::to_string(hour - 10);
  else if (hour <= 21)
    prefix = std::to_string(hour - 12);
  else
    prefix = "S" + std::to_string(hour - 22);
  return prefix + text;
}

std::string XELPageTimeLeftText(long double secondsLeft) {
  if (!(secondsLeft > 0)) secondsLeft = 0;  // also NaN
  // The cap comes before the cast because a huge or infinite value would not fit the integer.
  const auto s = static_cast<std::int32_t>(std::floor(std::min<long double>(secondsLeft, 3599)));
  return std::to_string(s / 60) + ":" + TwoDigits(s % 60);
}

XELGaugeGeometry XELLayoutGauge(std::int32_t width, std::int32_t height, std::int32_t arrowWidth,
                                std::int32_t arrowHeight) {
  XELGaugeGeometry g;
  // Width 100 and arrow width 10 give ZoneLeft 84 and zones from 88 to 98, with 2 pixels free at
  // the right.
  g.ZoneLeft = width - (arrowWidth + 6);
  const std::int32_t x = g.ZoneLeft + 4;
  g.Faster = {x, 1, x + arrowWidth, 1 + arrowHeight};
  g.Slower = {x, height - 1 - arrowHeight, x + arrowWidth, height - 1};
  return g;
}

std::int32_t XELZoneFlashGrey(long double elapsed) {
  if (!(elapsed < 0.2L)) return -1;
  // At the press itself this comes to about 256, hence the clamp to 255.
  const long double g = std::floor((0.2L - elapsed) * 5 * 256);
  return static_cast<std::int32_t>(std::clamp<long double>(g, 0, 255));
}

XELGaugeClick XELGaugeMouseDown(const XELGaugeGeometry& g, bool autoScroll, bool zonesShown, std::int32_t x,
                                std::int32_t y) {
  if (autoScroll && zonesShown) {
    // Faster is tested first, so it wins where a low gauge makes the two zones overlap.
    if (g.Faster.Contains(x, y)) return XELGaugeClick::Faster;
    if (g.Slower.Contains(x, y)) return XELGaugeClick::Slower;
  }
  return XELGaugeClick::GoToPosition;
}

std::string XELGaugePositionText(const XELGaugePosition& p) {
  if (!p.laidOut) return std::string();
  std::int64_t b = 0, c = 1;
  const std::int64_t span = static_cast<std::int64_t>(p.end) - p.first;
  if (p.screenLine) {
    b = Share(p, 1000);
    if (PagesOfTotal(p))
      c = PageOfTotal(p);
    else if (PagesOfSize(p))
      c = std::min<std::int64_t>((static_cast<std::int64_t>(p.position) - p.first) / p.pageSize + 1, 9999);
  } else if (p.pastTop) {
    b = 1000;
    if (PagesOfTotal(p))
      c = p.totalPages;
    else if (PagesOfSize(p))
      c = std::min<std::int64_t>(span / p.pageSize + 1, 9999);
  }
  if (PagesOfTotal(p) || PagesOfSize(p)) return std::to_string(std::min<std::int64_t>(c, 9999));
  // Share can leave the range when the position lies outside the book; 123 prints as "12.3%".
  b = std::clamp<std::int64_t>(b, 0, 1000);
  return std::to_string(b / 10) + "." + std::to_string(b % 10) + "%";
}

std::u16string XELGaugeHintText(const XELGaugePosition& p, char16_t decimalPoint) {
  std::int64_t b = 0, c = 1;
  if (p.screenLine) {
    b = Share(p, 1000000);
    // Unlike the gauge text, the hint shows the page whatever goToMode says, and without the limit
    // of 9999.
    if (p.totalPages > 0) c = PageOfTotal(p);
  } else if (p.pastTop) {
    b = 1000000;
    if (p.totalPages > 0) c = p.totalPages;
  }
  // Fixed notation of five significant digits shown with four decimals.
  char digits[64];
  // A share of 123456 is 12.3456, becomes "12.346" here and "12.3460" below.
  std::snprintf(digits, sizeof digits, "%.5g", static_cast<double>(b) * 0.0001);
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%.4f", std::strtod(digits, nullptr));
  std::u16string text;
  for (const char* s = fixed; *s != 0; ++s) text += *s == '.' ? decimalPoint : static_cast<char16_t>(*s);
  text += u'%';
  if (p.totalPages > 0) {
    const std::string pages = "\r\n" + std::to_string(c) + "/" + std::to_string(p.totalPages);
    text.append(pages.begin(), pages.end());
  }
  return text;
}
