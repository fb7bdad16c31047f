/*
 * Computes what the status bar shows: the reading time left, the layout and scrolling of the book
 * fields, and the battery charge. The time left grows out of a tracker that the caller keeps
 * between calls and that is changed on each update. Field layout is pure arithmetic on measured
 * widths, and the scroll offset found for the widest value is then limited for each single value.
 * The battery part reads small text files from a folder and keeps no state.
 */
#include "XEL_StatusBar.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "XEL_Options.h"
#include "XEL_Settings.h"

// --- Time left -----------------------------------------------------------------

long double XELUpdateTimeLeft(XELSpeedControl& tracker, std::int32_t u, std::int32_t end, std::int64_t now) {
  // An event is added only when the position changed, so repeated calls on the same spot add none.
  if (tracker.last == nullptr || tracker.last->Value != u) tracker.AddEventAt(u, now);
  // The oldest event goes with the link that starts at it.
  while (tracker.count > kTimeLeftEvents) delete tracker.first;
  const std::int32_t n = tracker.count;
  // Written as a negated comparison so that a NaN tick length is turned away too. Until there are
  // five events the previous estimate stands.
  if (n < 5 || !(tracker.SecondsPerTick > 0)) return tracker.Estimate;
  // The rates in order, slowest first: from place max(1, n div 5) up to
  // place 4n div 5 (counting from 1).
  const std::int32_t from = std::max(1, n / 5);
  // For n = 20 this takes places 4 to 16, 13 rates, so the slowest and fastest do not distort the
  // mean.
  const std::int32_t to = 4 * n / 5;
  long double sum = 0;
  std::int32_t added = 0, place = 0;
  for (TBTreeItem* item = tracker.Links.First(); item != nullptr && place < to; item = tracker.Links.Next(item)) {
    if (++place < from) continue;
    sum += static_cast<XELSpeedControlLink*>(item)->Speed;
    ++added;
  }
  if (added == 0) return tracker.Estimate;
  // A mean speed of 2 per tick with ticks of 0.5 seconds gives 2 * 60 / 0.5 = 240 positions a
  // minute.
  const long double speed = sum * 60 / (tracker.SecondsPerTick * added);  // positions a minute
  const long double minutes = static_cast<long double>(static_cast<std::int64_t>(end) - u) / speed;
  // Drops the result at or past the end (zero or negative), and the infinity or NaN that a speed
  // of zero produces.
  if (!(minutes > 0) || std::isinf(minutes)) return tracker.Estimate;
  tracker.EstimateSum += minutes;
  ++tracker.EstimateCount;
  // Results are collected and averaged once more than 5 seconds have passed, which keeps the
  // displayed time from jumping at every update.
  if (static_cast<long double>(now - tracker.LastAverageTime) * tracker.SecondsPerTick > 5.0L) {
    tracker.LastAverageTime = now;
    tracker.Estimate = tracker.EstimateSum / tracker.EstimateCount;
    tracker.EstimateSum = 0;
    tracker.EstimateCount = 0;
  }
  return tracker.Estimate;
}

std::string XELTimeLeftText(long double minutes) {
  if (!(minutes > 0)) return std::string();
  std::int64_t hours = 99, rest = 59;
  // From 6000 minutes on the text stays at 99:59, which also keeps huge values out of the integer
  // conversion. Below that, 125.7 minutes becomes 2 hours and 5 minutes, "2:05".
  if (minutes < 100 * 60) {
    hours = static_cast<std::int64_t>(std::floor(minutes / 60));
    rest = static_cast<std::int64_t>(std::floor(minutes - 60 * hours));
  }
  return std::to_string(hours) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// --- Book fields ---------------------------------------------------------------

const std::array<XELStatusFieldSwitch, 14> kStatusFieldSwitches = {{
    {&XELOptions::GetToolBarShowFileName, 1},
    {&XELOptions::GetToolBarShowBookFileName, 2},
    {&XELOptions::GetToolBarShowAuthor, 3},
    {&XELOptions::GetToolBarShowTitle, 4},
    {&XELOptions::GetToolBarShowCategory, 5},
    {&XELOptions::GetToolBarShowSeries, 9},
    {&XELOptions::GetToolBarShowCollection, 27},
    {&XELOptions::GetToolBarShowSourceFileSize, 21},
    {&XELOptions::GetToolBarShowBookSize, 20},
    {&XELOptions::GetToolBarShowLetterCount, 22},
    {&XELOptions::GetToolBarShowCompression, 24},
    {&XELOptions::GetToolBarShowLanguage, 6},
    {&XELOptions::GetToolBarShowCreatedBy, 8},
    {&XELOptions::GetToolBarShowComments, 7},
}};

// The table's order decides which fields win: after four enabled ones the rest are ignored.
std::vector<std::int32_t> XELStatusFieldColumns(const XELOptions& options) {
  std::vector<std::int32_t> columns;
  for (const XELStatusFieldSwitch& s : kStatusFieldSwitches)
    if ((options.*s.enabled)() != 0 && columns.size() < 4) columns.push_back(s.column);
  return columns;
}

// Fields 0 and 1 form column A, fields 2 and 3 column B, two rows each. Widths are settled in
// steps: if A's label and a minimum value width do not fit, nothing is shown; if B's do not fit
// beside them, A gets the whole room.
XELStatusFieldLayout XELLayoutStatusFields(const std::vector<std::int32_t>& labelWidths,
                                           const std::vector<std::int32_t>& valueWidths, std::int32_t barWidth,
                                           std::int32_t usedRight, std::int32_t barHeight, std::int32_t cellHeight) {
  XELStatusFieldLayout l;
  const std::size_t a = std::min(labelWidths.size(), valueWidths.size());
  if (a == 0) return l;
  auto widest = [a](const std::vector<std::int32_t>& w, std::size_t from) {
    std::int32_t m = 0;
    for (std::size_t i = from; i < std::min(a, from + 2); ++i) m = std::max(m, w[i]);
    return m;
  };
  l.labelA = widest(labelWidths, 0);
  l.valueA = widest(valueWidths, 0);
  l.labelB = widest(labelWidths, 2) + 8;
  l.valueB = a > 2 ? widest(valueWidths, 2) : 0;
  l.cellHeight = cellHeight;
  const std::int32_t R = barWidth - usedRight - 20;
  // A value column may shrink to 50 pixels, or to its own width if that is less.
  const std::int32_t minA = std::min(l.valueA, 50);
  if (minA + l.labelA > R) return l;
  l.shown = true;
  // A bar too low for both rows pins them to its top and bottom edges, where they may overlap:
  // height 30 with cells of 16 gives tops 0 and 14.
  if (barHeight < 2 * cellHeight + 2) {
    l.rowTop[0] = 0;
    l.rowTop[1] = barHeight - cellHeight;
  } else {
    l.rowTop[0] = 2;
    l.rowTop[1] = cellHeight + 2;
  }
  const std::int32_t VA = l.valueA, VB = l.valueB;
  if (VB > 0 && R >= minA + l.labelA + l.labelB + std::min(VB, 50)) {
    l.twoColumns = true;
    const std::int32_t X = R - l.labelA - l.labelB;
    if (VA + VB <= X) {
      l.widthA = VA;
      l.widthB = VB;
    } else if (2 * std::min(VA, VB) > X) {
      // Both values want more than half of X, so it is split in proportion: X = 200, VA = 300, VB
      // = 150 gives 133 and 67.
      l.widthA = std::max(X * VA / std::max(VA + VB, 1), 50);
      l.widthB = X - l.widthA;
    } else if (VA <= VB) {
      // The narrower value keeps its full width and the other takes the rest: X = 200, VA = 60, VB
      // = 300 gives 60 and 140.
      l.widthA = VA;
      l.widthB = X - VA;
    } else {
      l.widthB = VB;
      l.widthA = X - VB;
    }
  } else {
    l.widthA = R - l.labelA;
  }
  return l;
}

std::int32_t XELMarqueeOffset(XELStopwatch& watch, std::int64_t now, std::int32_t columnWidth, std::int32_t widestValue,
                              bool scrollTitle) {
  // The farthest shift to the left, zero or negative; 0 means even the widest value fits.
  const std::int32_t N = std::min(columnWidth - widestValue, 0);
  const long double t = watch.Elapsed(now);
  // Starts at 10 and falls by 5 per unit of elapsed time, so the text rests until t = 2 and then
  // moves. With N = -30 it gets there at t = 8, is held by the clamp below, and starts over once t
  // exceeds 10.
  auto o = static_cast<std::int64_t>(std::floor((2 - t) * 5));
  if (o + 10 < N || !scrollTitle) {
    // With scrolling off the watch restarts on every call, so switching it on begins with the full
    // rest.
    watch.Restart(now);
    o = 0;
  }
  if (o >= 1) return 0;
  return static_cast<std::int32_t>(std::max<std::int64_t>(o, N));
}

std::int32_t XELMarqueeValueShift(std::int32_t offset, std::int32_t columnWidth, std::int32_t valueWidth) {
  if (valueWidth < columnWidth) return 0;
  // Each value stops when its own right end is visible: at offset -30, a 110 wide value in a 100
  // wide column moves only by -10.
  return std::max(offset, columnWidth - valueWidth);
}

// --- Battery -------------------------------------------------------------------

namespace {

// A file that cannot be opened gives an empty text, so a battery without a scope file still counts
// while an entry without a type does not.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

// Returns the charge of the first usable battery by name, or -1 when the folder cannot be opened
// or holds none.
std::int32_t XELReadBatteryPercent(const std::string& powerSupplyFolder) {
  DIR* dir = opendir(powerSupplyFolder.c_str());
  if (dir == nullptr) return -1;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // The same battery every time when there are several.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string folder = powerSupplyFolder + "/" + name;
    if (FirstLine(folder + "/type") != "Battery") continue;
    // A mouse's or a headset's battery says nothing about how long the
    // computer keeps running.
    if (FirstLine(folder + "/scope") == "Device") continue;
    const std::string capacity = FirstLine(folder + "/capacity");
    // At most three digits, and digits only, means std::stoi below can neither throw nor overflow.
    if (capacity.empty() || capacity.size() > 3 ||
        !std::all_of(capacity.begin(), capacity.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int percent = std::stoi(capacity);
    // A reading above 100 is passed over and the next battery is tried.
    if (percent <= 100) return percent;
  }
  return -1;
}
