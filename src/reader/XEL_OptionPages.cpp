/*
 * Supplies the tables and calculations behind the options pages, nearly all of them pure functions
 * of their arguments. Typed text is the exception: XELFindNumberEdit picks the box's row,
 * XELParseEditInt reads the number, and XELApplyNumberEdit passes it to the row's setter if the
 * range allows. The presets form a loop in which XELMatchPreset names the current settings,
 * XELNextPreset picks the following item and XELPresetSettings gives the values to store for it.
 */
#include "XEL_OptionPages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The last column refers to a node's number, not its place in the table, and the numbers are out
// of order: 26 stands between 5 and 6. Keys don't identify a node either, since "TreeSpeed" occurs
// under three parents. A new row needs a free number and a higher kOptionNodeCount.
const std::array<XELOptionNode, kOptionNodeCount> kOptionNodes = {{
    {0, "TreeBook", u"Books Info", -1},
    {1, "TreeSetup", u"Setup", -1},
    {2, "TreeModeNew", u"Mode", -1},
    {3, "TreeScrollFormat", u"Scroll mode", 2},
    {4, "TreeScrollScroll", u"Scroll mode settings", 3},
    {5, "TreeSpeed", u"Speed", 3},
    {26, "TreeJump", u"Jump mode", 3},
    {6, "TreeFontProp", u"Proportional font", 3},
    {7, "TreeFontFixed", u"Fixed font", 3},
    {23, "TreeScrollSkin", u"Scroll skin", 3},
    {8, "TreeBookFormat", u"Book mode", 2},
    {9, "TreeSpeed", u"Speed", 8},
    {10, "TreeFontBook", u"Book View font", 8},
    {11, "TreeBookSkin", u"Book skin", 8},
    {13, "TreeSpeech", u"Speech mode", 2},
    {14, "TreeSpeed", u"Speed", 13},
    {15, "TreeDictionary", u"Pronunciation Dictionary", 13},
    {12, "TreeColor", u"Color Correction", -1},
    {27, "TreeColorDict", u"Colorizing Text", -1},
    {16, "TreeCursor", u"Bars", -1},
    {17, "TreeToolBar", u"ToolBar", -1},
    {24, "TreeTouch", u"Touch Panel", -1},
    {18, "TreeOptions", u"Options", -1},
    {25, "TreeMouse", u"Mouse settings", -1},
    {19, "TreeAlarm", u"Alarm", -1},
    {20, "TreeTele", u"Teleprompter", -1},
    {21, "TreeHelp", u"Help", -1},
    {22, "TreeAbout", u"About", -1},
}};

// 256 gives 0 and 283 gives 27. Foreign data also gives 0, so a caller can't tell it from the
// first node.
std::int32_t XELOptionNodeNumber(std::intptr_t data) {
  if (data >= kOptionNodeDataBase && data < kOptionNodeDataBase + kOptionNodeCount)
    return static_cast<std::int32_t>(data - kOptionNodeDataBase);
  return 0;
}

// --- Number boxes ------------------------------------------------------------

const std::array<XELNumberEdit, 17> kNumberEdits = {{
    {"EditLinesPerSec", 0, 1, 5000, 1, 5000, &XELOptions::SetLinesPerSecond, &XELOptions::GetLinesPerSecond},
    {"EditCharsPerSec", 0, 1, 5000, 1, 5000, &XELOptions::SetCharsPerSecond, &XELOptions::GetCharsPerSecond},
    {"EditCharsPerSecImage", -1, 0, 100, 0, 100, &XELOptions::SetCharsPerSecondImage,
     &XELOptions::GetCharsPerSecondImage},
    {"EditMaxScrollSpeed", 0, 1, 5000, 1, 100, &XELOptions::SetMaxScrollSpeed, &XELOptions::GetMaxScrollSpeed},
    {"EditMultiScrollSpeed", 0, 1, 5000, 1, 5000, &XELOptions::SetMultiScrollSpeed, &XELOptions::GetMultiScrollSpeed},
    // The margins' arrows reach half the text width (set at every layout);
    // typed values above it are still taken.
    {"EditPropMargins", -1, 0, INT_MAX, 0, 256, &XELOptions::SetPropMargins, &XELOptions::GetPropMargins},
    {"EditFixMargins", -1, 0, INT_MAX, 0, 256, &XELOptions::SetFixMargins, &XELOptions::GetFixMargins},
    {"EditPropInterval", -1000, -100, 100, -100, 100, &XELOptions::SetPropInterval, &XELOptions::GetPropInterval},
    {"EditFixInterval", -1000, -100, 100, -100, 100, &XELOptions::SetFixInterval, &XELOptions::GetFixInterval},
    {"EditBookInterval", -1000, -100, 100, -100, 100, &XELOptions::SetBookInterval, &XELOptions::GetBookInterval},
    {"EditPropKerning", -1000, -100, 100, -100, 100, &XELOptions::SetPropKerning, &XELOptions::GetPropKerning},
    {"EditBookKerning", -1000, -100, 100, -100, 100, &XELOptions::SetBookKerning, &XELOptions::GetBookKerning},
    {"EditFixKerning", -10000, -1000, 100, -1000, 100, &XELOptions::SetFixKerning, &XELOptions::GetFixKerning},
    {"EditPropParagInterval", -1, 0, 100, 0, 100, &XELOptions::SetPropParagInterval, &XELOptions::GetPropParagInterval},
    {"EditBookParagInterval", -1, 0, 100, 0, 100, &XELOptions::SetBookParagInterval, &XELOptions::GetBookParagInterval},
    {"EditFixFirstLineIndent", -1, 0, 32, 0, 32, &XELOptions::SetFixFirstLineIndent,
     &XELOptions::GetFixFirstLineIndent},
    {"EditBookFirstLineIndent", -1, 0, 32, 0, 32, &XELOptions::SetBookFirstLineIndent,
     &XELOptions::GetBookFirstLineIndent},
}};

// The name must match exactly, including case. The pointer refers to the constant table, so nobody
// has to free it; it is null for an unknown name.
const XELNumberEdit* XELFindNumberEdit(const std::string& name) {
  for (const XELNumberEdit& e : kNumberEdits)
    if (name == e.name) return &e;
  return nullptr;
}

// Only plain spaces are trimmed, not tabs. Empty text, a lone sign, a space after the sign or any
// other character between the digits gives the fallback.
std::int32_t XELParseEditInt(const std::u16string& text, std::int32_t fallback) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == u' ') ++i;
  while (n > i && text[n - 1] == u' ') --n;
  if (i == n) return fallback;
  bool negative = false;
  if (text[i] == u'-' || text[i] == u'+') {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == n) return fallback;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return fallback;
    v = v * 10 + (text[i] - u'0');
    // Tested after each digit, so that v can't overflow however long the text is. The extra 1 lets
    // 2147483648 through, which is valid only with a minus sign; the check after the loop turns
    // down the positive one.
    if (v > static_cast<std::int64_t>(INT_MAX) + 1) return fallback;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return fallback;
  return static_cast<std::int32_t>(v);
}

bool XELApplyNumberEdit(XELOptions& options, const XELNumberEdit& edit, const std::u16string& text) {
  // Each row's parse default lies below its acceptMin, so unreadable text fails the same range
  // test as a wrong number: "abc" in EditPropInterval becomes -1000, below -100, and the old
  // setting stays. A new row must keep to this.
  const std::int32_t v = XELParseEditInt(text, edit.parseDefault);
  if (v < edit.acceptMin || v > edit.acceptMax) return false;
  (options.*edit.set)(v);
  return true;
}

// --- Page cache ------------------------------------------------------------------

const std::array<std::int32_t, 16> kCachePages = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

std::int64_t XELCacheMegabytes(std::int32_t entry, std::int32_t width, std::int32_t height) {
  if (entry < 0 || entry > 15) return 0;
  // Eight bytes a pixel, computed in 64 bits from the first factor on. Negative sizes count as 0
  // and so end up as 1 MB.
  const std::int64_t bytes = 8LL * std::max(width, 0) * std::max(height, 0) * kCachePages[entry];
  // Adding half a megabyte before the shift rounds: 1920 x 1080 with one page is 16588800 bytes,
  // which gives 16.
  const std::int64_t m = (bytes + (1LL << 19)) >> 20;
  return std::max<std::int64_t>(m, 1);
}

std::string XELCacheSizeItemText(std::int32_t entry, std::int32_t width, std::int32_t height) {
  return std::to_string(XELCacheMegabytes(entry, width, height)) + " MB";
}

// --- Speed steps -------------------------------------------------------------------

std::int32_t XELSpeedByFactor(std::int32_t speed, std::int32_t direction) {
  if (direction < 0) {
    // The +1 matters at low speeds: 3 x 1.2 rounds down to 3, so the step goes to 4 instead of
    // standing still.
    const std::int32_t n = std::max(static_cast<std::int32_t>(std::floor(speed * 1.2)), speed + 1);
    // A step beyond the limit is dropped, not shortened: 4500 would become 5400 and therefore
    // stays 4500.
    return n > 5000 ? speed : n;
  }
  if (direction > 0) {
    // Speed 10 becomes 8, while 1 would become 0 and so stays 1.
    const std::int32_t n = std::min(static_cast<std::int32_t>(std::floor(speed / 1.2)), speed - 1);
    return n < 1 ? speed : n;
  }
  return speed;
}

std::int32_t XELSpeedByStep(std::int32_t speed, std::int32_t direction) {
  if (direction < 0) return speed + 1 > 5000 ? speed : speed + 1;
  if (direction > 0) return speed - 1 < 1 ? speed : speed - 1;
  return speed;
}

// --- Presets -------------------------------------------------------------------------

std::int32_t XELMatchPreset(bool book, std::uint8_t textFormat, std::uint8_t proportional, std::uint8_t spaces) {
  const bool original = textFormat != 0;
  // Presets 0 and 1 differ only in the text format; both need a proportional font and reformatted
  // spaces. A mix such as reformatted text in a fixed font matches no preset.
  if (!original && proportional != 0 && spaces != 0) return 0;
  if (original && proportional != 0 && spaces != 0) return 1;
  if (original && spaces == 0 && (book || proportional == 0)) return 2;
  return -1;
}

// The counterpart of XELMatchPreset: each preset's values match back to its own number. A number
// other than 0 or 1 is treated as "Original".
XELPresetValues XELPresetSettings(bool book, std::int32_t preset) {
  switch (preset) {
    case 0:
      return {0, 1, 1};
    case 1:
      return {1, 1, 1};
    default:
      return {1, book ? -1 : 0, 0};
  }
}

std::int32_t XELNextPreset(std::int32_t matched) {
  if (matched == 0) return 1;
  if (matched == 1) return 2;
  return 0;
}

// --- Smart hints ---------------------------------------------------------------------

std::string XELSmartHintKey(XELHintPage page, bool bookMode, bool scrollProportional, std::uint8_t readingMode) {
  switch (page) {
    case XELHintPage::ScrollProp:
    case XELHintPage::ScrollFix:
    case XELHintPage::ScrollOther:
      // The mode is checked before the font, so in book mode all three scroll pages give the same
      // warning, whichever font is active. ScrollOther has no font warning of its own.
      if (bookMode) return "SmartHintScroll";
      if (page == XELHintPage::ScrollProp && !scrollProportional) return "SmartHintProp";
      if (page == XELHintPage::ScrollFix && scrollProportional) return "SmartHintMono";
      return {};
    case XELHintPage::Book:
      return bookMode ? std::string() : std::string("SmartHintBook");
    case XELHintPage::Speech:
      // Only reading modes 3 and 4 keep the speech page free of a warning.
      return readingMode == 3 || readingMode == 4 ? std::string() : std::string("SmartHintSpeech");
    case XELHintPage::None:
      break;
  }
  return {};
}

// --- Scale and caption ------------------------------------------------------------------

std::int32_t XELFitOptionsScale(std::int32_t requested, std::int32_t applied, std::int32_t panelWidth,
                                std::int32_t panelHeight, std::int32_t clientWidth, std::int32_t clientHeight) {
  // Dividing by the applied scale first recovers the panel's size at scale 1. A width of 900 at
  // scale 3 is 300 units; in a client 700 wide, 3 would need 900 and 2 needs 600, so with enough
  // height the result is 2. Scale 1 is returned even if the panel doesn't fit, and an applied
  // scale of 0 counts as 1.
  const std::int32_t s = std::max(applied, 1);
  for (std::int32_t n = requested; n >= 2; --n)
    if (n * (panelWidth / s) < clientWidth && n * (panelHeight / s) < clientHeight) return n;
  return 1;
}

std::uint32_t XELCaptionGradient(std::uint32_t a, std::uint32_t b, std::int32_t column, std::int32_t width) {
  // A single column would divide by zero below, so it takes colour a, without its top byte.
  if (width <= 1) return a & 0xFFFFFF;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // Each channel is interpolated on its own, in doubles so that a falling channel works too.
    // From 0 to 255 over 11 columns, column 5 gives 127.5, rounded to 128. The clamp matters for
    // columns outside the bar.
    const double v = std::floor(column * (cb - ca) / (width - 1) + ca + 0.5);
    out |= static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

// Gamma 1 is the centre, 0; 2 gives 50 and 0.5 gives -50. Truncation goes towards zero on both
// sides, so 1.5 gives 29. Gamma must be above 0, as the logarithm is not finite otherwise.
std::int32_t XELGammaEditTrackBarPosition(double gamma) {
  return static_cast<std::int32_t>(std::trunc(std::log2(gamma) * 50.0));
}

std::u16string XELShortestFloatText(double value) {
  // The shortest text that reads back as the same double (as the class
  // library's float-to-text does for these values).
  char buf[64];
  // Seventeen significant digits are enough to bring back any finite double, so the loop ends with
  // a matching text in buf; 0.25 already stops at two.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::u16string out;
  // The number's text is plain ASCII, so widening it character by character gives valid UTF-16.
  for (const char* p = buf; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}
