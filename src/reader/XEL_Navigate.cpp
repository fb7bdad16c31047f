#include "XEL_Navigate.h"

namespace {

bool IsEmpty(const XELRenderLineObject* l) {
  return l->TextBottom <= l->TextTop;
}

std::int32_t TopEdge(const XELRenderLineObject* l) {
  return l->Y + l->TextTop;
}

std::int32_t BottomEdge(const XELRenderLineObject* l) {
  return l->Y + l->TextBottom;
}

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
    const XELRenderParagObject* p = e.Paragraphs.last;
    while (p != nullptr && p->last == nullptr) p = p->prev;
    for (XELRenderLineObject* l = p != nullptr ? p->last : nullptr; l != nullptr && r.P == nullptr; l = l->Prev())
      if (!IsEmpty(l)) r.P = l;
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
    if (r.N != nullptr && BottomEdge(r.N) < H - g) r.N = nullptr;
  }
  r.k = (r.P != nullptr ? 1 : 0) + (r.A != nullptr ? 2 : 0) + (r.N != nullptr ? 4 : 0);
  return r;
}

std::int32_t XELPageDownDistance(XELRenderParag& e, std::int32_t H) {
  const XELReferenceLines r = XELFindReferenceLines(e, H);
  e.PositionPlaced = true;
  const std::int32_t g = TopGap(e);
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
  const XELRenderLineObject* F = r.A != nullptr ? r.A->Next() : nullptr;
  switch (r.k) {
    case 1:
      return g - BottomEdge(r.P);
    case 2:
      return F != nullptr ? r.A->Y - F->Y : g - BottomEdge(r.Z);
    case 3:
    case 7:
      return F != nullptr ? g - TopEdge(F) : g - BottomEdge(r.Z);
    case 4:
    case 6:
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
  e.WaveProbe = 1;
  const std::int32_t w0 = e.WaveOffset;
  if (XELRenderLineObject* l = lastLine()) l->MoveTo(l->Y + d, false);
  const std::int32_t w1 = e.WaveOffset;
  if (XELRenderLineObject* l = lastLine()) l->MoveTo(l->Y - d, false);
  e.WaveProbe = 0;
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
