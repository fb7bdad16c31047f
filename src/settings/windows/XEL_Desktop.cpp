/*
 * Small calculations and decisions that work from their arguments alone and keep no state between
 * calls. Most hand back a plain value; XELApplyWizardAnswers instead acts on the options object it
 * is given, through its setters.
 */
#include "XEL_Desktop.h"

#include <algorithm>
#include <cmath>

#include "XEL_ParagInfo.h"
#include "XEL_Settings.h"

// 98 with delta 5 stops at 100, but 120 with delta 5 stays 120, where a plain clamp would shrink
// it.
std::int32_t XELSteppedFontSize(std::int32_t current, std::int32_t delta) {
  constexpr std::int32_t kSmallest = 6, kLargest = 100;
  if (delta > 0) return current >= kLargest ? current : std::min(current + delta, kLargest);
  if (delta < 0) return current <= kSmallest ? current : std::max(current + delta, kSmallest);
  return current;
}

std::int32_t XELReadingSeconds(double days) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(days > 0)) return 0;
  const double seconds = std::floor(days * 86400.0 + 0.5);
  // Capped before the cast, since converting a double beyond the integer range is undefined.
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(seconds);
}

// 2 becomes 0x200 and turns off; 0x200 becomes 2 and turns on; 0 becomes 2.
std::int32_t XELToggledClipboardMonitor(std::int32_t value, bool& enabled) {
  const std::int32_t mode = value & 0xFF;
  if (mode != 0) {
    enabled = false;
    return mode << 8;
  }
  enabled = true;
  const std::int32_t parked = value >> 8;
  return parked != 0 ? parked : 2;
}

std::int32_t XELTouchButtonAt(std::int32_t x0, std::int32_t size, std::int32_t count, std::int32_t height,
                              std::int32_t x, std::int32_t y) {
  // A negative y must be refused before the division, because -5 / 40 truncates to 0 and would hit
  // the first button.
  if (size <= 0 || x < x0 || x >= x0 + size || y < 0 || y >= height) return -1;
  const std::int32_t index = y / size;
  return index < count ? index : -1;
}

void XELApplyWizardAnswers(XELOptions& o, const XELWizardAnswers& a) {
  ++o.UpdateLock;
  o.SetScrollMode(1);  // Hardware
  const std::uint8_t antialiasing = a.cpu == 0 ? 0 : a.cpu == 1 ? 1 : 3;
  o.SetScrollAntialiasing(antialiasing);
  o.SetBookAntialiasing(antialiasing);
  if (a.scrolling == 1) {
    o.SetTextMovement(1);  // Jump
    o.SetReadingMode(1);   // Page Down
  } else {
    o.SetTextMovement(0);
    o.SetReadingMode(0);
    // An LCD takes precedence over fast hardware. The preset answers 2, 2, 0, 0 reach the second
    // branch.
    if (a.monitor == 1) {
      o.SetReadingMode(2);  // Wave
    } else if (a.cpu == 2 && a.video >= 2) {
      o.SetScrollMode(2);  // Direct X
      o.SetSuperScroll(3);
      o.SetAntiFlicker(1);
    }
  }
  if (o.UpdateLock > 0) --o.UpdateLock;
  o.FlushChanges();
}

XELSelectedParagraph XELFindSelectedParagraph(const std::vector<std::int64_t>& positions, const XELParagInfo& index) {
  XELSelectedParagraph r;
  for (const std::int64_t p : positions) {
    if (p == -1) continue;
    if (r.start == -1) r.start = p;
    r.end = p;
  }
  if (r.start == -1) return r;
  if (XELIsReferencePosition(r.start)) {
    r.paragraph = XELReferenceParagraph(r.start);
  } else {
    // found stays false here although start and end are already filled in.
    if (index.count < 2) return r;
    if (r.start == 0) r.start = index.PositionAt(0);
    r.paragraph = index.Locate(r.start);
  }
  r.found = true;
  return r;
}
