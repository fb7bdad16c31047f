// The rules behind the reader's desktop services, kept apart from the
// windows so that they read as plain tables: the font-size step, the
// booking of reading time, the tray icon's switch of the clipboard monitor,
// the touch buttons' geometry and the settings wizard's answers.
#pragma once
#include <cstdint>
#include <vector>

class XELOptions;

// The font size one step of delta gives: sizes move within 6..100, and a
// size already outside that range never moves further out.
std::int32_t XELSteppedFontSize(std::int32_t current, std::int32_t delta);

// Whole seconds booked for a reading period of `days`: rounded to the
// nearest second, nothing for a period that is not positive.
std::int32_t XELReadingSeconds(double days);

// Library option 38 after the tray icon's right button: an active mode is
// parked in the second byte, a parked one comes back, and an option never
// set switches mode 2 on. `enabled` tells which way it went.
std::int32_t XELToggledClipboardMonitor(std::int32_t value, bool& enabled);

// The touch button at a point of the reading surface: the column starts at
// x0 and is `size` wide, button i spans y from i * size; -1 outside the
// column, beyond the visible height or past the last button.
std::int32_t XELTouchButtonAt(std::int32_t x0, std::int32_t size, std::int32_t count, std::int32_t height,
                              std::int32_t x, std::int32_t y);

// The wizard's four answers (item indexes of its radio groups).
struct XELWizardAnswers {
  std::int32_t cpu = 2;        // 0 "Slower 500 MHz", 1 "Slower 1 GHz", 2 "Faster 1 GHz"
  std::int32_t video = 2;      // 0 any, 1 "GeForce 2 or better", 2 "GeForce 3 or better"
  std::int32_t monitor = 0;    // 0 "CRT / Fast LCD", 1 "LCD"
  std::int32_t scrolling = 0;  // 0 "I love scrolling", 1 "I hate scrolling"
};

// Turns the answers into display settings in one batch (one flush at the
// end). The settings written are the priority-gated ones: under Speed
// priority they are not stored.
void XELApplyWizardAnswers(XELOptions& options, const XELWizardAnswers& answers);

class XELParagInfo;

// What "Edit Selected Text" opens the paragraph editor on, from the text
// positions of the selected words in order (-1 for a picture or another
// item without one, which is passed over): the first and last positions
// and the paragraph of the first.
struct XELSelectedParagraph {
  bool found = false;
  std::int64_t start = -1, end = -1;
  std::int32_t paragraph = 0;
};
XELSelectedParagraph XELFindSelectedParagraph(const std::vector<std::int64_t>& positions, const XELParagInfo& index);
