// Where the page and line steps take the text: the lines around the screen
// that each step is measured from, and the distance of each step (negative
// moves the text up, forward in the book). Positions of the screen for
// saving and showing the reading position.
#pragma once
#include <cstdint>

#include "XEL_RenderParag.h"

// A: the first screen line's line, Z: the last one's; P: the nearest
// non-empty line before the screen, N: after it; k = 1 (P) + 2 (A) + 4 (N).
struct XELReferenceLines {
  XELRenderLineObject* A = nullptr;
  XELRenderLineObject* Z = nullptr;
  XELRenderLineObject* P = nullptr;
  XELRenderLineObject* N = nullptr;
  std::int32_t k = 0;
};

// The reference lines for a text area of height H.
XELReferenceLines XELFindReferenceLines(const XELRenderParag& engine, std::int32_t H);

// The step distances over the text area of height H. Each sets the
// engine's layout anchor (PositionPlaced: true = anchored at the top).
std::int32_t XELPageDownDistance(XELRenderParag& engine, std::int32_t H);
std::int32_t XELPageUpDistance(XELRenderParag& engine, std::int32_t H);
std::int32_t XELLineDownDistance(XELRenderParag& engine, std::int32_t H);
std::int32_t XELLineUpDistance(XELRenderParag& engine, std::int32_t H);

// In the wave modes a move of d shows up as a move of the wave as well: the
// distance a page step must ask for so that the page itself moves by d.
std::int32_t XELWaveCorrection(XELRenderParag& engine, std::int32_t d, std::int32_t H);

// The text position of the screen: the first screen line's position (a
// paragraph reference resolved through the paragraph index, 0 when it names
// none); without screen lines the first position when the text lies below
// the top, else end - 1; the first position when nothing is laid out.
std::int32_t XELGetTextPosition(XELRenderParag& engine, std::int32_t first, std::int32_t end);

// What the book keeps of the reading position: the top line's position,
// how far into it the window starts (16.16 of the height; 0xC000 past the
// end, 0 before the start) and the percent read.
struct XELSavedPosition {
  std::int64_t position = 0;
  std::int32_t subPosition = 0;
  std::int32_t percent = 0;
};
// The position of the screen over [first, end) for a window of that height;
// false when nothing is laid out (the stored position then stays as it is).
// A height or a text of 0 or less gives sub-position and percent 0.
bool XELReadingPositionToSave(XELRenderParag& engine, std::int32_t first, std::int32_t end, std::int32_t height,
                              XELSavedPosition& out);

// Places the end of the book: its last line's bottom edge a quarter of the
// surface height plus the top gap above the bottom.
void XELPlaceBookEnd(XELRenderParag& engine, std::int32_t end, std::int32_t surfaceHeight);

// The reader's page speed from a page of `height` pixels and `chars`
// characters read in `seconds`: pixels and characters a second, rounded;
// false (nothing stored) unless both lie in 1 to 5000.
bool XELPageSpeed(long double seconds, std::int32_t height, std::int32_t chars, std::int32_t& pixelRate,
                  std::int32_t& charRate);
