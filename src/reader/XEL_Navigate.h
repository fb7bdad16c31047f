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
