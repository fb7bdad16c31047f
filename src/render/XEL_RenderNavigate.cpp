// Moving the laid-out text: placing lines at a y, keeping the paragraphs
// around the window laid out, and rebuilding the lists of visible lines the
// view draws (with the wave and book-page variants). Every reading mode moves
// the text through XELRenderLineObject::MoveTo.
#include <algorithm>
#include <climits>

#include "XEL_RenderParag.h"

namespace {

// Paragraph layout numbers count the entries of this index, so a number has to be compared with
// the count of the same index it was made from. The two indexes number the same text differently.
const XELParagInfo& IndexInUse(const XELRenderParag& e) {
  return e.ReformatText ? e.ParagraphIndex : e.LineIndex;
}

std::int32_t IndexCount(const XELRenderParag& e) {
  return IndexInUse(e).count;
}

bool IsWaveMode(const XELRenderParag& e) {
  return e.ReadingMode == 2 || e.ReadingMode == 6;
}

bool IsEmptyLine(const XELRenderLineObject* l) {
  return l->TextTop == l->TextBottom;
}

bool WhollyVisible(const XELRenderLineObject* l, std::int32_t H) {
  // An empty line has no text band, so its whole height is tested instead. A line with text may
  // let its spacing hang outside the window: with Y = -5 and TextTop = 8 the text starts at 3 and
  // the line still counts as visible.
  if (IsEmptyLine(l)) return !(l->Height < 1 || l->Y < 0 || l->Y + l->Height > H);
  return !(l->Y + l->TextTop < 0 || l->Y + l->TextBottom > H);
}

// Lines of a layout from `from` on get running y values; returns the y after
// the last.
std::int32_t PlaceDown(XELRenderLineObject* from, std::int32_t y) {
  for (XELRenderLineObject* l = from; l != nullptr; l = l->next) {
    l->Y = y;
    y += l->Height;
  }
  return y;
}

// Lines of a layout from `from` backwards end at y; returns the top of the
// first.
std::int32_t PlaceUp(XELRenderLineObject* from, std::int32_t y) {
  for (XELRenderLineObject* l = from; l != nullptr; l = l->prev) {
    y -= l->Height;
    l->Y = y;
  }
  return y;
}

void AddScreenLine(XELRenderParag& e, XELRenderLineObject* line) {
  auto record = std::make_unique<XELRenderScreenLine>();
  record->Engine = &e;
  record->Line = line;
  // Keeps ScreenLines in reading order. A neighbour in the same layout that already has a record
  // gives the place directly; otherwise the list is searched by Y, which needs the lines to have
  // been placed before.
  XELRenderScreenLine* before = nullptr;
  if (line->prev != nullptr && line->prev->ScreenLine != nullptr) {
    before = line->prev->ScreenLine->next;
  } else if (line->next != nullptr && line->next->ScreenLine != nullptr) {
    before = line->next->ScreenLine;
  } else {
    before = e.ScreenLines.first;
    while (before != nullptr && before->Line->Y < line->Y) before = before->next;
  }
  line->ScreenLine = &e.ScreenLines.InsertBefore(std::move(record), before);
}

void RemoveHiddenScreenLines(XELRenderParag& e) {
  for (XELRenderScreenLine* s = e.ScreenLines.first; s != nullptr;) {
    // Read before the delete, because the record's destructor takes it out of the list and clears
    // the pointer in its line.
    XELRenderScreenLine* following = s->next;
    if (!WhollyVisible(s->Line, e.WindowHeight)) delete s;
    s = following;
  }
}

// The first line of the first layout whose last line reaches below the
// window's top.
XELRenderLineObject* FirstReachingLine(XELRenderParag& e) {
  for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
    if (p->last != nullptr && p->last->Y + p->last->TextBottom > 0) return p->first;
  return nullptr;
}

// Shows two pages at once, parted by the wave at O. WaveLines takes the lines whose text reaches
// into the window, and the two later passes give them their drawing y: the current page is shifted
// down by O, the next page is wrapped to the top. ScreenLines is kept up to date alongside, from
// the unshifted y values.
void BuildWaveLines(XELRenderParag& e) {
  const std::int32_t H = e.WindowHeight;
  std::int32_t& O = e.WaveOffset;
  std::int32_t& E = e.WaveExtraOffset;
  RemoveHiddenScreenLines(e);
  e.WaveLines.Clear();
  for (XELRenderLineObject* l = FirstReachingLine(e); l != nullptr; l = l->Next()) {
    const std::int32_t top = l->Y + l->TextTop;
    if (top >= 0 && top <= H && l->ScreenLine == nullptr && !IsEmptyLine(l)) AddScreenLine(e, l);
    if (l->Y + l->TextBottom > 0) {
      if (top >= H) break;
      auto wave = std::make_unique<XELRenderScreenLineWave>();
      wave->Line = l;
      l->WaveLine = &e.WaveLines.Append(std::move(wave));
    }
  }
  // Below the wave: the current page moved down by O.
  XELRenderScreenLineWave* w = e.WaveLines.first;
  for (; w != nullptr; w = w->next) {
    const XELRenderLineObject* l = w->Line;
    if (l->Y + l->TextBottom + O <= H && l->Y + l->TextTop + O + E < H) {
      if (l->Y + l->TextTop + O >= 0) w->Y = l->Y + O;
      continue;
    }
    // E closes the gap left at the bottom by the first line that does not fit. With H = 600, O =
    // 200 and a line of height 30 at Y = 390, its bottom would be at 620, so E becomes 600 - 590 =
    // 10. The second pass then draws that line at 390 + 200 + 10 - 600 = 0, the top of the window.
    E = std::max(E, H - (l->Y + O + l->TextTop));
    e.WaveLines.current = w;
    break;
  }
  // Above it: the next page wrapped to the top of the window.
  for (; w != nullptr; w = w->next) {
    const XELRenderLineObject* l = w->Line;
    const std::int32_t h = l->Y + O + E - H;
    if (h + l->TextTop < 0) continue;
    // A line that would start below the wave is left out, and so are the lines after it.
    if (h > O) break;
    if (h + l->TextBottom <= H) w->Y = h;
  }
}

// Book mode: the visible lines spread over the page skin's columns.
void SpreadOverColumns(XELRenderParag& e) {
  const std::int32_t H = e.WindowHeight;
  XELRenderScreenLine* s = nullptr;
  // After a jump to a position the columns are filled from the first one down, so the line jumped
  // to stays at the top. Otherwise they are filled from the last one up, which keeps the lowest
  // line at the bottom.
  if (e.PositionPlaced) {
    XELSkinColumnObject* c = e.Skin.first;
    std::int32_t g = 0;
    for (s = e.ScreenLines.first; s != nullptr; s = s->next) {
      const XELRenderLineObject* l = s->Line;
      const std::int32_t limit = g + c->ScaledHeightValue;
      const std::int32_t m = l->Y + l->TextTop;
      if (l->Y + l->TextBottom > limit) {
        c = c->next;
        if (c == nullptr) break;
        // g is the text y shown at the top of the current column. With a column height of 500, a
        // line from 480 to 510 goes to the next column, g becomes 480 and the line is drawn at
        // that column's top. The minimum keeps a gap that reaches past the limit: a line starting
        // at 510 gives g = 500 and is drawn 10 lower.
        g = std::min(m, limit);
      }
      s->Column = c;
      s->ColumnLeft = c->ScaledLeftValue;
      s->ColumnY = m + c->ScaledTopValue - g;
    }
    while (s != nullptr) {
      // The columns have run out, so the remaining records are removed from the visible list;
      // their lines stay laid out.
      XELRenderScreenLine* following = s->next;
      delete s;
      s = following;
    }
    return;
  }
  XELSkinColumnObject* c = e.Skin.last;
  std::int32_t g = 0;
  for (s = e.ScreenLines.last; s != nullptr; s = s->prev) {
    const XELRenderLineObject* l = s->Line;
    const std::int32_t o = g + c->ScaledHeightValue;
    const std::int32_t t = l->Y + l->TextTop;
    if (o < H - t) {
      c = c->prev;
      if (c == nullptr) break;
      // Here g is counted from the window's bottom. With H = 1000 and columns of 500, a line from
      // 490 to 520 needs 510 and moves to the previous column; g becomes 480 and the line's bottom
      // lands exactly on that column's bottom.
      g = std::min(H - (l->Y + l->TextBottom), o);
    }
    s->Column = c;
    s->ColumnLeft = c->ScaledLeftValue;
    s->ColumnY = c->ScaledTopValue + c->ScaledHeightValue + t + g - H;
  }
  while (s != nullptr) {
    XELRenderScreenLine* earlier = s->prev;
    delete s;
    s = earlier;
  }
}

void BuildScreenLines(XELRenderParag& e) {
  const std::int32_t H = e.WindowHeight;
  RemoveHiddenScreenLines(e);
  for (XELRenderLineObject* l = FirstReachingLine(e); l != nullptr; l = l->Next()) {
    if (l->Y + l->TextTop < 0) continue;
    if (l->Y + l->TextBottom > H) break;
    if (l->ScreenLine == nullptr && !IsEmptyLine(l)) AddScreenLine(e, l);
  }
  if (e.BookMode && e.Skin.first != nullptr) SpreadOverColumns(e);
}

}  // namespace

// --- Walking ---------------------------------------------------------------

XELRenderLineObject* XELRenderLineObject::Next() const {
  if (next != nullptr) return next;
  for (XELRenderParagObject* p = Paragraph() != nullptr ? Paragraph()->next : nullptr; p != nullptr; p = p->next)
    if (p->first != nullptr) return p->first;
  return nullptr;
}

XELRenderLineObject* XELRenderLineObject::Prev() const {
  if (prev != nullptr) return prev;
  for (XELRenderParagObject* p = Paragraph() != nullptr ? Paragraph()->prev : nullptr; p != nullptr; p = p->prev)
    if (p->last != nullptr) return p->last;
  return nullptr;
}

XELRenderWordObject* XELRenderWordObject::Next() const {
  if (next != nullptr) return next;
  if (Line() == nullptr) return nullptr;
  for (XELRenderLineObject* l = Line()->Next(); l != nullptr; l = l->Next())
    if (l->first != nullptr) return l->first;
  return nullptr;
}

// --- Positioning -----------------------------------------------------------

void XELRenderLineObject::SetY(std::int32_t y, bool grow) {
  // Places this line at y and the lines around it to match, creating the paragraph layouts that
  // are needed on the way. With grow it fills the cached band between LayoutTop and LayoutBottom;
  // without it, it stops creating layouts once the window is covered.
  XELRenderParagObject* home = Paragraph();
  if (home == nullptr) return;
  XELRenderParag& e = *home->Engine;
  const std::int32_t H = e.WindowHeight;
  const std::int32_t count = IndexCount(e);

  // Forward, laying out what comes into reach below.
  std::int32_t running = PlaceDown(this, y);
  // The last index entry only ends the text, so the last paragraph is count - 2: five entries hold
  // the paragraphs 0 to 3.
  for (XELRenderParagObject* p = home; p->Number < count - 2;) {
    if (running >= e.LayoutBottom) {
      while (p->next != nullptr) delete p->next;
      break;
    }
    // A neighbour in the list counts only if its number follows directly. After a gap the missing
    // paragraph is created, otherwise text would be passed over.
    XELRenderParagObject* n = p->next != nullptr && p->next->Number == p->Number + 1 ? p->next : nullptr;
    if (n == nullptr) {
      if (!grow && running >= H) break;
      n = &XELRenderParagObject::Create(&e, p->Number + 1);
    }
    running = PlaceDown(n->first, running);
    p = n;
  }

  // Backward, likewise above.
  running = PlaceUp(prev, y);
  for (XELRenderParagObject* p = home; p->Number > 0;) {
    if (running < e.LayoutTop) {
      while (p->prev != nullptr) delete p->prev;
      break;
    }
    XELRenderParagObject* n = p->prev != nullptr && p->prev->Number == p->Number - 1 ? p->prev : nullptr;
    if (n == nullptr) {
      if (!grow && running < 0) break;
      n = &XELRenderParagObject::Create(&e, p->Number - 1);
    }
    running = PlaceUp(n->last, running);
    p = n;
  }
}

// Moves the text so that this line stands at y, adjusts the wave, trims the cached layouts when
// drop is set and rebuilds the visible lines. The wave part may choose another target line and
// another y, so the SetY call has to come after it.
void XELRenderLineObject::MoveTo(std::int32_t y, bool drop) {
  XELRenderParagObject* home = Paragraph();
  if (home == nullptr) return;
  XELRenderParag& e = *home->Engine;
  const std::int32_t H = e.WindowHeight;
  std::int32_t& O = e.WaveOffset;
  std::int32_t& E = e.WaveExtraOffset;
  e.RendererIdle = false;
  e.ViewCacheValid = false;
  XELRenderLineObject* target = this;
  const std::int32_t d = y - Y;

  // The wave stands at O in the window: moving the text up by u while O grows
  // by u leaves the shown page in place and moves the wave down.
  const bool waveJump = e.WaveProbe != 0;
  e.PageStepFlag = 0;
  if (IsWaveMode(e) && e.LayoutReady) {
    if (d < 0) {
      const std::int32_t u = -d;
      // A move of more than half a window is taken as a jump and restarts the wave at the top,
      // unless WaveProbe is set.
      if (u > (H >> 1) && !waveJump) {
        O = E = 0;
      } else {
        O += u;
        if (O >= H) {
          // The wave has passed the bottom, so the page drawn above it becomes the current one.
          // Adding E to y keeps that page still: with H = 600, O = 580 and E = 10, a line at Y =
          // 30 is drawn at 20; after moving up by 40, O is 20, y is 0 and it is still drawn at 20.
          O -= H;
          y += E;
          E = 0;
        }
      }
    } else if (d > 0) {
      if (d > (H >> 1) && !waveJump) {
        O = E = 0;
      } else if (O - d >= 0) {
        O -= d;
      } else {
        // The wave goes back past the top: the page above becomes the
        // current one.
        E = 0;
        // Lays out the text around the present place first, because the search below needs the
        // lines above the window.
        SetY(Y, drop);
        if (e.Paragraphs.first != nullptr) {
          XELRenderLineObject* firstLine = nullptr;
          for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr && firstLine == nullptr; p = p->next)
            firstLine = p->first;
          if (firstLine != nullptr) {
            target = firstLine;
            y = firstLine->Y - d;
          }
          XELRenderLineObject* W = nullptr;
          for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr && W == nullptr; p = p->next) {
            if (p->last == nullptr || p->last->Y + p->last->TextTop < -O) continue;
            for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
              if (l->Y + l->TextTop >= -O) {
                W = l;
                break;
              }
          }
          if (W != nullptr) {
            target = W;
            y = W->Y + d;
            if (XELRenderLineObject* Q = W->Prev()) {
              const std::int32_t t = W->Y + O;
              const std::int32_t g = std::max(Q->Y + Q->TextBottom + O, 0);
              E = g;
              y -= g;
              O -= g;
              // Keeps W where it is drawn now. With H = 600, O = 30, d = 50, W at -20 and the text
              // of Q ending at -25: t is 10, g is 5, y becomes 25, O 25 and E 10. O then grows to
              // 575, and W is drawn at 25 + 575 + 10 - 600 = 10 again.
              E += t - (y + O + E - d);
            }
          }
          O += H - d;
        }
      }
    }
  }

  target->SetY(y, drop);

  if (drop) {
    // Comparing first with last leaves one layout standing, so the text keeps an anchor for the
    // next move.
    while (e.Paragraphs.first != e.Paragraphs.last) {
      XELRenderParagObject* p = e.Paragraphs.first;
      if (p->last == nullptr || p->last->Y + p->last->TextBottom > e.LayoutTop) break;
      delete p;
    }
    while (e.Paragraphs.first != e.Paragraphs.last) {
      XELRenderParagObject* p = e.Paragraphs.last;
      if (p->first == nullptr || p->first->Y + p->first->TextTop < e.LayoutBottom) break;
      delete p;
    }
  }

  if (IsWaveMode(e))
    BuildWaveLines(e);
  else
    BuildScreenLines(e);
}

// --- The view's reference and its limits ------------------------------------

XELRenderLineObject* XELRenderParag::GetTopPosition(std::int64_t& position, std::int32_t& y) const {
  XELRenderLineObject* line = nullptr;
  if (ScreenLines.first != nullptr) {
    line = ScreenLines.first->Line;
    y = line->Y;
  } else {
    XELRenderParagObject* first = Paragraphs.first;
    while (first != nullptr && first->first == nullptr) first = first->next;
    if (first == nullptr) {
      position = 0;
      y = 0;
      return nullptr;
    }
    XELRenderParagObject* last = Paragraphs.last;
    while (last->last == nullptr) last = last->prev;
    // With no visible line the window's middle serves as y, and the line is the first one if the
    // text starts at or below the window's top, else the last one.
    y = WindowHeight >> 1;
    line = first->first->Y >= 0 ? first->first : last->last;
  }
  position = line->StartPos;
  // A line without a position (a picture's, say) stands for its paragraph:
  // its start keeps the reader there across a relayout or a save, where
  // the end of the text would throw the reader to the last page.
  if (position == -1 && line->Paragraph() != nullptr) position = line->Paragraph()->StartPos;
  return line;
}

bool XELRenderParag::CanScroll(bool up) const {
  if (Paragraphs.first == nullptr) return false;
  if (!up) {
    const XELRenderParagObject* p = Paragraphs.last;
    // Scrolling down ends once the last line has left through the top, give or take a twentieth of
    // a line height; scrolling up ends once the first line has reached the window's bottom.
    return !(p->LastParagraph && p->last != nullptr && p->last->Y + p->last->Height - LineHeight20 < 1);
  }
  const XELRenderParagObject* p = Paragraphs.first;
  return !(p->FirstParagraph && p->first != nullptr && p->first->Y >= WindowHeight);
}
