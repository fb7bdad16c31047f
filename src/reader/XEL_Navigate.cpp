/*
 * Works out how far a page or line step shifts the text, and which reading position belongs to the
 * screen. The four step functions ask XELFindReferenceLines for the lines around the window,
 * choose a case by its k and return a pixel shift; they set PositionPlaced but leave the scrolling
 * to the caller. Saving goes through XELReadingPositionToSave, which relies on XELGetTextPosition
 * for the top line. XELWaveCorrection and XELPlaceBookEnd, by contrast, move the engine's layout
 * themselves to get their result.
 */
#include "XEL_Navigate.h"

#include <algorithm>
#include <cmath>

namespace {

// A line without text height can't serve as P or N, as bringing it to an edge would show nothing
// new.
bool IsEmpty(const XELRenderLineObject* l) {
  return l->TextBottom <= l->TextTop;
}

std::int32_t TopEdge(const XELRenderLineObject* l) {
  return l->Y + l->TextTop;
}

std::int32_t BottomEdge(const XELRenderLineObject* l) {
  return l->Y + l->TextBottom;
}

// Integer division: a line height of 30 gives a gap of 1, and one below 20 gives 0.
std::int32_t TopGap(const XELRenderParag& e) {
  return e.LineHeight / 20;
}

}  // namespace

XELReferenceLines XELFindReferenceLines(const XELRenderParag& e, std::int32_t H) {
  XELReferenceLines r;
  const std::int32_t g = TopGap(e);
  if (e.ScreenLines.first != nullptr) r.A = e.ScreenLines.first->Line;
  if (e.ScreenLines.last != nullptr) r.Z = e.ScreenLines.last->Line;
  if (r.A != nullptr) {
    for (XELRenderLineObject* l = r.A->Prev(); l != nullptr && r.P == nullptr; l = l->Prev())
      if (!IsEmpty(l)) r.P = l;
  } else {
    // With no line on the screen the search starts from the last laid-out line, past paragraphs
    // that hold no lines.
    const XELRenderParagObject* p = e.Paragraphs.last;
    while (p != nullptr && p->last == nullptr) p = p->prev;
    for (XELRenderLineObject* l = p != nullptr ? p->last : nullptr; l != nullptr && r.P == nullptr; l = l->Prev())
      if (!IsEmpty(l)) r.P = l;
    // That line only counts as "before the screen" when its top is at or above the gap; otherwise
    // the text lies further down and P stays null.
    if (r.P != nullptr && TopEdge(r.P) > g) r.P = nullptr;
  }
  if (r.Z != nullptr) {
    for (XELRenderLineObject* l = r.Z->Next(); l != nullptr && r.N == nullptr; l = l->Next())
      if (!IsEmpty(l)) r.N = l;
  } else {
    const XELRenderParagObject* p = e.Paragraphs.first;
    while (p != nullptr && p->first == nullptr) p = p->next;
    for (XELRenderLineObject* l = p != nullptr ? p->first : nullptr; l != nullptr && r.N == nullptr; l = l->Next())
      if (!IsEmpty(l)) r.N = l;
    // The mirror test: N must end at or below H - g to count as text still to come.
    if (r.N != nullptr && BottomEdge(r.N) < H - g) r.N = nullptr;
  }
  r.k = (r.P != nullptr ? 1 : 0) + (r.A != nullptr ? 2 : 0) + (r.N != nullptr ? 4 : 0);
  return r;
}

std::int32_t XELPageDownDistance(XELRenderParag& e, std::int32_t H) {
  const XELReferenceLines r = XELFindReferenceLines(e, H);
  e.PositionPlaced = true;
  const std::int32_t g = TopGap(e);
  // The next unseen line goes to the top gap: with its top at 590 and g = 1 the shift is -589. At
  // the end of the text (k 2 or 3) the last line's bottom goes there instead, which takes the text
  // out at the top.
  switch (r.k) {
    case 4:
    case 6:
    case 7:
      return g - TopEdge(r.N);
    case 2:
    case 3:
      return g - BottomEdge(r.Z);
    default:
      return 0;
  }
}

std::int32_t XELPageUpDistance(XELRenderParag& e, std::int32_t H) {
  const XELReferenceLines r = XELFindReferenceLines(e, H);
  e.PositionPlaced = false;
  // P's bottom lands on the lower window edge. Without a P the first line's top is sent there, so
  // the text leaves downwards.
  switch (r.k) {
    case 1:
    case 3:
    case 7:
      return H - BottomEdge(r.P);
    case 2:
    case 6:
      return H - TopEdge(r.A);
    default:
      return 0;
  }
}

std::int32_t XELLineDownDistance(XELRenderParag& e, std::int32_t H) {
  const XELReferenceLines r = XELFindReferenceLines(e, H);
  e.PositionPlaced = true;
  const std::int32_t g = TopGap(e);
  // F is the line directly after A and may be empty, unlike P and N.
  const XELRenderLineObject* F = r.A != nullptr ? r.A->Next() : nullptr;
  switch (r.k) {
    case 1:
      return g - BottomEdge(r.P);
    case 2:
      // All the text is on the screen, so it moves by one line pitch without snapping to the gap:
      // A at 10 and F at 40 give -30.
      return F != nullptr ? r.A->Y - F->Y : g - BottomEdge(r.Z);
    case 3:
    case 7:
      return F != nullptr ? g - TopEdge(F) : g - BottomEdge(r.Z);
    case 4:
    case 6:
      // At the start of the text the step only uncovers N at the lower edge, so the anchor changes
      // to the bottom.
      e.PositionPlaced = false;
      return H - BottomEdge(r.N);
    default:
      return 0;
  }
}

std::int32_t XELLineUpDistance(XELRenderParag& e, std::int32_t H) {
  const XELReferenceLines r = XELFindReferenceLines(e, H);
  e.PositionPlaced = true;
  const std::int32_t g = TopGap(e);
  switch (r.k) {
    case 1:
    case 3:
    case 7:
      return g - TopEdge(r.P);
    case 2: {
      const XELRenderLineObject* F = r.A->Next();
      return F != nullptr ? F->Y - r.A->Y : H - TopEdge(r.A);
    }
    case 6:
      // No text lies above, so the step pushes Z out below by setting the line before it on the
      // lower edge. When Z has no predecessor, the top anchor set earlier stays.
      if (const XELRenderLineObject* Q = r.Z->Prev()) {
        e.PositionPlaced = false;
        return H - BottomEdge(Q);
      }
      return H - TopEdge(r.A);
    default:
      return 0;
  }
}

std::int32_t XELWaveCorrection(XELRenderParag& e, std::int32_t d, std::int32_t H) {
  auto lastLine = [&e]() -> XELRenderLineObject* {
    const XELRenderParagObject* p = e.Paragraphs.last;
    return p != nullptr ? p->last : nullptr;
  };
  // A trial run: the last line is moved by d and back while WaveProbe is up, and the change of
  // WaveOffset is read in between. The line is looked up afresh for each move, so no pointer is
  // kept across one. Without a last line the result is d.
  e.WaveProbe = 1;
  const std::int32_t w0 = e.WaveOffset;
  if (XELRenderLineObject* l = lastLine()) l->MoveTo(l->Y + d, false);
  const std::int32_t w1 = e.WaveOffset;
  if (XELRenderLineObject* l = lastLine()) l->MoveTo(l->Y - d, false);
  e.WaveProbe = 0;
  // The wave wraps round at H, so the shorter way is taken: for H = 600 a difference of 590
  // becomes -10.
  std::int32_t w = w1 - w0;
  if (w > (H >> 1))
    w -= H;
  else if (w < -(H >> 1))
    w += H;
  return d + w;
}

std::int32_t XELGetTextPosition(XELRenderParag& e, std::int32_t first, std::int32_t end) {
  if (e.ScreenLines.first != nullptr) {
    const std::int64_t position = e.ScreenLines.first->Line->StartPos;
    if (position >= -1) return static_cast<std::int32_t>(position);
    // Values below -1 carry a paragraph number in bits 32 to 62; the mask drops the sign bit, so
    // an upper half of 0x80000003 gives paragraph 3.
    const std::int64_t n = (static_cast<std::uint64_t>(position) >> 32) & 0x7FFFFFFF;
    XELParagInfo& index = e.ReformatText ? e.ParagraphIndex : e.LineIndex;
    if (n < index.count) return static_cast<std::int32_t>(index.PositionAt(static_cast<std::int32_t>(n)));
    return 0;
  }
  const XELRenderParagObject* p = e.Paragraphs.first;
  while (p != nullptr && p->first == nullptr) p = p->next;
  if (p == nullptr) return first;
  return p->first->Y >= 0 ? first : end - 1;
}

bool XELReadingPositionToSave(XELRenderParag& e, std::int32_t first, std::int32_t end, std::int32_t height,
                              XELSavedPosition& out) {
  const XELRenderParagObject* laidOut = e.Paragraphs.first;
  while (laidOut != nullptr && laidOut->first == nullptr) laidOut = laidOut->next;
  if (laidOut == nullptr) return false;
  if (e.ScreenLines.first != nullptr) {
    std::int64_t top = 0;
    std::int32_t y = 0;
    e.GetTopPosition(top, y);
    std::int64_t position = XELGetTextPosition(e, first, end);
    if (position < 0) position = top;  // a line without a position: its paragraph's
    out.position = position;
    // Widened to 64 bits before the multiplication. A y of 30 in a height of 600 gives 3276.
    out.subPosition = height > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(y) * 65536 / height) : 0;
    const std::int64_t span = static_cast<std::int64_t>(end) - first;
    long double percent = span > 0 ? std::floor(static_cast<long double>(position - first) * 100 / span + 0.5L) : 0;
    out.percent = static_cast<std::int32_t>(std::clamp<long double>(percent, 0, 100));
  } else if (laidOut->first->Y < 0) {
    // Every line has left the window upwards: the reader went past the end.
    out.position = static_cast<std::int64_t>(end) - 1;
    out.subPosition = 0xC000;
    out.percent = 100;
  } else {
    out.position = first;
    out.subPosition = 0;
    out.percent = 0;
  }
  return true;
}

void XELPlaceBookEnd(XELRenderParag& e, std::int32_t end, std::int32_t surfaceHeight) {
  const std::int64_t last = static_cast<std::int64_t>(end) - 1;
  // A first placing only serves to measure where the last line's bottom falls; b stays 0 when the
  // last paragraph has no lines.
  e.GoToPosition(TopGap(e), last);
  std::int32_t b = 0;
  if (const XELRenderParagObject* p = e.Paragraphs.last; p != nullptr && p->last != nullptr) b = BottomEdge(p->last);
  const std::int32_t y = 3 * surfaceHeight / 4 - b;
  e.GoToPosition(y, last);
  // The placing is repeated once the wave offsets are cleared, so that the final layout starts
  // from zero offsets.
  e.WaveOffset = e.WaveExtraOffset = 0;
  e.GoToPosition(y, last);
}

bool XELPageSpeed(long double seconds, std::int32_t height, std::int32_t chars, std::int32_t& pixelRate,
                  std::int32_t& charRate) {
  // Written as a negation so that a NaN is refused too.
  if (!(seconds > 0)) return false;
  const long double r1 = std::floor(height / seconds + 0.5L);
  // The range is tested before the conversion to an integer, and both rates before either is
  // stored. 600 pixels and 1500 characters in 30 seconds give 20 and 50.
  if (r1 < 1 || r1 > 5000) return false;
  const long double r2 = std::floor(chars / seconds + 0.5L);
  if (r2 < 1 || r2 > 5000) return false;
  pixelRate = static_cast<std::int32_t>(r1);
  charRate = static_cast<std::int32_t>(r2);
  return true;
}
