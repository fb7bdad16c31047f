// The rules of the reader's options panel that need no window: the options
// tree, the number boxes with their parse defaults and accepted ranges, the
// page-cache sizes, the speed steps of the wheel, the text-format presets,
// the smart hints, the panel's scale factor and its caption gradient.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "XEL_Settings.h"

// --- The options tree --------------------------------------------------------

inline constexpr std::int32_t kOptionNodeCount = 28;
// A node's data is this plus its number, so that it is known wherever the
// tree puts it.
inline constexpr std::int32_t kOptionNodeDataBase = 256;

struct XELOptionNode {
  std::int32_t number;   // 0..27
  const char* key;       // localisation key
  const char16_t* text;  // English text
  std::int32_t parent;   // number of the parent node, -1 for a top-level node
};

// The 28 nodes in the order the tree shows them (parents before children).
extern const std::array<XELOptionNode, kOptionNodeCount> kOptionNodes;

// The node number of a node's data: data - 256 within 256..283, else 0.
std::int32_t XELOptionNodeNumber(std::intptr_t data);

// --- Number boxes --------------------------------------------------------------

// One edit box of the pages: the text is parsed as a decimal integer (the
// parse default when it is not one); only values in [accepted] are stored,
// never clamped. The up-down arrows beside it keep to [upDown].
struct XELNumberEdit {
  const char* name;
  std::int32_t parseDefault;
  std::int32_t acceptMin, acceptMax;
  std::int32_t upDownMin, upDownMax;
  void (XELOptions::*set)(std::int32_t);
  std::int32_t (XELOptions::*get)() const;
};

extern const std::array<XELNumberEdit, 17> kNumberEdits;
const XELNumberEdit* XELFindNumberEdit(const std::string& name);

// A decimal integer (blanks around it allowed), or `fallback`.
std::int32_t XELParseEditInt(const std::u16string& text, std::int32_t fallback);
// Stores the text through the box's setter when it parses into the accepted
// range; true when it stored.
bool XELApplyNumberEdit(XELOptions& options, const XELNumberEdit& edit, const std::u16string& text);

// --- Page cache ------------------------------------------------------------------

// Pages kept by each of the 16 entries of the RAM page-cache box.
extern const std::array<std::int32_t, 16> kCachePages;
// The memory of entry i on a reading surface of w x h pixels, in MB:
// round(8 w h P(i) / 2^20), halves up, at least 1; 0 outside 0..15.
std::int64_t XELCacheMegabytes(std::int32_t entry, std::int32_t width, std::int32_t height);
// "6 MB".
std::string XELCacheSizeItemText(std::int32_t entry, std::int32_t width, std::int32_t height);

// --- Speed steps of the wheel ----------------------------------------------------

// The new speed of a factor step (direction below 0 faster by x1.2 at least
// +1, above 0 slower by /1.2 at least -1), or the same speed when the step
// would leave 1..5000 or the direction is 0.
std::int32_t XELSpeedByFactor(std::int32_t speed, std::int32_t direction);
// The same with steps of 1.
std::int32_t XELSpeedByStep(std::int32_t speed, std::int32_t direction);

// --- Text-format presets ---------------------------------------------------------

// The preset (0 DOS, 1 WIN, 2 Original) that the text format (0 reformat,
// 1 original), font kind (1 proportional, 0 fixed width) and spaces (1
// reformatted) match, or -1. For the book view "Original" takes either font.
std::int32_t XELMatchPreset(bool book, std::uint8_t textFormat, std::uint8_t proportional, std::uint8_t spaces);
// What a preset stores: text format, font kind (1 proportional; -1 for the
// book "Original", whose kind comes from the book font) and spaces.
struct XELPresetValues {
  std::uint8_t textFormat;
  std::int32_t proportional;
  std::uint8_t spaces;
};
XELPresetValues XELPresetSettings(bool book, std::int32_t preset);
// The item the text-mode button selects next: after preset 0 comes 1, after
// 1 comes 2, after anything else 0.
std::int32_t XELNextPreset(std::int32_t matched);

// --- Smart hints -------------------------------------------------------------------

enum class XELHintPage : std::uint8_t { None, ScrollProp, ScrollFix, ScrollOther, Book, Speech };
// The key of the warning for a control on that page ("" for none).
std::string XELSmartHintKey(XELHintPage page, bool bookMode, bool scrollProportional, std::uint8_t readingMode);
// How long a smart hint stays.
inline constexpr std::int32_t kSmartHintPause = 20000;

// --- Panel scale and caption ----------------------------------------------------

// The factor the panel is laid out at when r is asked and it is now at s: the
// largest n from r down to 2 whose n x (length div s) stays below the
// client's length both ways, else 1.
std::int32_t XELFitOptionsScale(std::int32_t requested, std::int32_t applied, std::int32_t panelWidth,
                                std::int32_t panelHeight, std::int32_t clientWidth, std::int32_t clientHeight);
// Column c of the caption bar's gradient from a to b (0x00BBGGRR), width w.
std::uint32_t XELCaptionGradient(std::uint32_t a, std::uint32_t b, std::int32_t column, std::int32_t width);

// The paragraph interval that a font size chosen in the font dialog brings.
inline std::int32_t XELParagIntervalForSize(std::int32_t size) {
  return size / 3;
}
// The gamma edit's track-bar position: trunc(log2(g) x 50).
std::int32_t XELGammaEditTrackBarPosition(double gamma);
// The class library's shortest decimal text of a double ("1.5", "0.25", "2").
std::u16string XELShortestFloatText(double value);

// Runs a page handler's store unless the page is being filled, with the
// guard raised while it writes; false when the guard was up.
template <class F>
bool XELGuardedStore(XELOptions& options, F store) {
  if (options.ControlsUpdating != 0) return false;
  ++options.ControlsUpdating;
  store();
  --options.ControlsUpdating;
  return true;
}
