// What the tool bar's speed gauge shows and how it answers a click, apart
// from the painting: the glyph strings of the clock and of the reading
// position, the time left of a page, the click zones and their flash.
//
// A glyph string holds the characters of the dot-matrix digits ("0".."9",
// ".", "%", ":", "S" the narrow one, "A" and "P"); the letters "a", "b" and
// "c" take no room and choose the colour of what follows (time, negative
// time, percent).
#pragma once
#include <cstdint>
#include <string>

// The clock as a glyph string. On a 24-hour clock "7:05" (with seconds
// "7:05:09"); on a 12-hour clock the hours 10 to 12 begin with the narrow
// one, so 0:05 gives "S2:05A", 12:00 "S2:00P" and 21:45 "9:45P".
std::string FormatClockTime(bool withSeconds, std::int32_t hour, std::int32_t minute, std::int32_t second,
                            bool clock24);

// The seconds left of a page as "m:ss", kept within 0:00 and 59:59.
std::string XELPageTimeLeftText(long double secondsLeft);

// A rectangle in the gauge's coordinates; the right and bottom edges are
// outside.
struct XELZoneRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(std::int32_t x, std::int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// Where the parts of a gauge of W x H go: the zone column at the right
// (ZoneLeft = W - the wider arrow - 6) with the faster zone at its top and
// the slower zone at its bottom.
struct XELGaugeGeometry {
  std::int32_t ZoneLeft = 0;
  XELZoneRect Faster;
  XELZoneRect Slower;
};
XELGaugeGeometry XELLayoutGauge(std::int32_t width, std::int32_t height, std::int32_t arrowWidth,
                                std::int32_t arrowHeight);

// The grey level a zone is filled with, e seconds after it was pressed: white
// fading to black over 0.2 s; -1 once the flash is over.
std::int32_t XELZoneFlashGrey(long double elapsed);

// What a press on the gauge does.
enum class XELGaugeClick : std::uint8_t { Faster, Slower, GoToPosition };
XELGaugeClick XELGaugeMouseDown(const XELGaugeGeometry& g, bool autoScroll, bool zonesShown, std::int32_t x,
                                std::int32_t y);

// The reading position as the gauge and its hint know it.
struct XELGaugePosition {
  bool laidOut = false;         // a first paragraph layout exists
  bool screenLine = false;      // a first screen line exists
  bool pastTop = false;         // without one: the text has run past the top
  std::int32_t position = 0;    // the screen's text position (with a screen line)
  std::int32_t first = 0;       // the book's first position
  std::int32_t end = 0;         // the book's end position
  std::int32_t goToMode = 0;    // 1 pages of a total, 2 pages of a size
  std::int32_t totalPages = 0;  // T
  std::int32_t pageSize = 0;    // S (characters)
};

// The gauge's position text: the page (at most 9999) in the page modes, else
// the per-mille as "12.3%"; empty without a layout.
std::string XELGaugePositionText(const XELGaugePosition& p);

// The gauge's hint: the position in millionths as "25.0000%" (the decimal
// separator given), and with total pages a second line "c/T".
std::u16string XELGaugeHintText(const XELGaugePosition& p, char16_t decimalPoint);
