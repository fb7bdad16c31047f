// The floating status bar of the tool bar, apart from the painting: the
// estimate of the reading time left, the choice of the book fields shown and
// their columns, the sideways scrolling of a value too wide for its column,
// and the battery charge it shows.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_ReadingLoop.h"
#include "XEL_SpeedControl.h"

class XELOptions;

// --- Time left -----------------------------------------------------------------

// The tracker keeps at most this many positions.
inline constexpr std::int32_t kTimeLeftEvents = 300;

// One paint's step of the time-left estimate on the reading-speed tracker
// (whose SecondsPerTick is set): a new position u is recorded at `now`
// (nothing when it equals the last one, so a still text keeps its estimate);
// with five positions or more the reading speed is the mean of the middle
// three fifths of the rates between them (the slowest and fastest fifth
// left out), and the minutes to `end` at that speed are averaged over 5 s
// windows into the tracker's Estimate. Returns the Estimate (minutes; -1
// none yet).
long double XELUpdateTimeLeft(XELSpeedControl& tracker, std::int32_t u, std::int32_t end, std::int64_t now);

// The minutes left as "h:mm", at most "99:59"; empty when there is no
// estimate (0 or below).
std::string XELTimeLeftText(long double minutes);

// --- Book fields ---------------------------------------------------------------

// The switches of the fields in the order they are taken, with the library
// column each shows (its label key is "Column_" + the id).
struct XELStatusFieldSwitch {
  std::uint8_t (XELOptions::*enabled)() const;
  std::int32_t column;
};
extern const std::array<XELStatusFieldSwitch, 14> kStatusFieldSwitches;

// The columns of the first four fields switched on, in order.
std::vector<std::int32_t> XELStatusFieldColumns(const XELOptions& options);

// Widths of the fields' texts as measured, and where their columns go.
struct XELStatusFieldLayout {
  bool shown = false;                                           // false: the bar is too narrow for the fields
  bool twoColumns = false;                                      // column B holds fields 3 and 4
  std::int32_t labelA = 0, valueA = 0, labelB = 0, valueB = 0;  // LA, VA, LB (with its 8), VB
  std::int32_t widthA = 0, widthB = 0;                          // the columns' value widths
  std::int32_t rowTop[2] = {0, 0};                              // top of rows 1 and 2
  std::int32_t cellHeight = 0;                                  // C
};
// labels and values: up to four measured widths (values with their 2
// extra pixels); barWidth W, used width d at the right, bar height H, and
// the tallest text C.
XELStatusFieldLayout XELLayoutStatusFields(const std::vector<std::int32_t>& labelWidths,
                                           const std::vector<std::int32_t>& valueWidths, std::int32_t barWidth,
                                           std::int32_t usedRight, std::int32_t barHeight, std::int32_t cellHeight);

// The sideways offset of a column's values (0 or negative): a value wider
// than its column waits 2 s, moves left 5 pixels a second until its end
// shows, waits 2 s more and jumps back. With scrolling off it stays at 0.
// `watch` is the column's marquee stopwatch, read at `now`.
std::int32_t XELMarqueeOffset(XELStopwatch& watch, std::int64_t now, std::int32_t columnWidth, std::int32_t widestValue,
                              bool scrollTitle);
// Where a value of that width starts in its column (relative to its left + 1).
std::int32_t XELMarqueeValueShift(std::int32_t offset, std::int32_t columnWidth, std::int32_t valueWidth);

// --- Battery -------------------------------------------------------------------

// The charge in percent of the first battery under the power-supply folder
// (normally /sys/class/power_supply): a sub-folder whose "type" is
// "Battery" and whose "capacity" reads 0 to 100. -1 when there is none or
// it cannot be read (the unknown charge).
std::int32_t XELReadBatteryPercent(const std::string& powerSupplyFolder);
