// The mouse on the reading surface: the wheel, the click actions, the drags
// that move the text or change the speed, and the selection of words.
#include <algorithm>

#include "TQV_Main.h"
#include "TXELScroll.h"

namespace {

// One bit each of the shift byte that comes with a mouse event, so a move with Ctrl and the left
// button held has 4 + 8 = 12 set and passes both tests. The handlers share their state across
// events: a press sets DragY and DragFlag or SpeedDragFlag, moves read them, and a release clears
// DragFlag alone.
constexpr std::uint8_t kShift = 1;
constexpr std::uint8_t kCtrl = 4;
constexpr std::uint8_t kLeft = 8;
constexpr std::uint8_t kRight = 16;
constexpr std::uint8_t kMiddle = 32;

// Entries with a SpaceCount other than 0 are gaps, so a line made only of gaps counts as having no
// words.
bool HasWords(const XELRenderLineObject* l) {
  for (const XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
    if (w->SpaceCount == 0) return true;
  return false;
}

// Whether a move of d would still show text: some text on the screen, or
// the move brings it back.
bool TextInView(const XELRenderParag& e, std::int32_t d, std::int32_t H) {
  // With any line on the screen every distance is accepted; the edges below matter only once the
  // text has left it.
  if (e.ScreenLines.first != nullptr) return true;
  const XELRenderParagObject* fp = e.Paragraphs.first;
  const XELRenderParagObject* lp = e.Paragraphs.last;
  if (fp == nullptr || fp->first == nullptr || lp == nullptr || lp->last == nullptr) return false;
  const std::int32_t top = fp->first->Y + fp->first->TextTop;
  const std::int32_t bottom = lp->last->Y + lp->last->TextBottom;
  // Only the direction of d is tested, not whether it is far enough. With H = 600 and the text
  // starting at 650, d = -10 is accepted and d = 10 refused.
  return (top >= 0 && top <= H) || (bottom >= 0 && bottom <= H) || (top >= H && d < 0) || (bottom < 0 && d > 0);
}

}  // namespace

namespace {

// The line of the screen under the pointer and the pointer's oversampled x
// within it; null when the pointer is over no line with words.
XELRenderLineObject* LineUnderPointer(const XELRenderParag& e, std::int32_t textWidth, std::int32_t x, std::int32_t y,
                                      std::int32_t& px) {
  for (const XELRenderScreenLine* s = e.ScreenLines.first; s != nullptr; s = s->next) {
    XELRenderLineObject* l = s->Line;
    if (l == nullptr || !HasWords(l)) continue;
    std::int32_t top, bottom, left;
    if (e.BookMode) {
      // In book mode a line without a column, or with a negative ColumnY, has no place on the page
      // and can't be hit.
      if (s->Column == nullptr || s->ColumnY < 0) continue;
      if (x < s->ColumnLeft || x >= s->ColumnLeft + textWidth) continue;
      top = s->ColumnY;
      bottom = top + (l->TextBottom - l->TextTop);
      left = s->ColumnLeft;
    } else {
      top = l->Y + l->TextTop;
      bottom = l->Y + l->TextBottom;
      left = 0;
    }
    // The bottom edge is excluded, so a pointer on the border of two touching lines hits only the
    // lower one.
    if (y < top || y >= bottom) continue;
    // Word positions are compared in oversampled units: x = 130 in a column starting at 100 with
    // Oversampling 4 gives 120. px is written only when a line is found.
    px = (x - left) * e.Oversampling;
    return l;
  }
  return nullptr;
}

}  // namespace

// Common end of the jumps by position bar, link and bookmark. It saves no history itself, so a
// caller that wants a way back calls SavePositionToHistory first.
void TQV_Main::PlaceAtTop(std::int64_t position) {
  Engine.GoToPosition(0, position);
  Engine.WaveOffset = Engine.WaveExtraOffset = 0;
  if (XELRenderParagObject* p = Engine.Paragraphs.first; p != nullptr) {
    Engine.PositionPlaced = true;
    Engine.SelectionStart = Engine.SelectionEnd = nullptr;
    // A move to the line's own Y: the text stays where GoToPosition put it.
    if (p->first != nullptr) p->first->MoveTo(p->first->Y, true);
  }
  InvalidateView();
}

// Turns whole pages whatever the wheel action in the options is; a delta of 0 does nothing.
void TQV_Main::StatusBarMouseWheel(std::int32_t delta) {
  if (delta < 0)
    PageDown(true);
  else if (delta > 0)
    PageUp(true);
}

void TQV_Main::SurfaceMouseWheel(std::uint8_t shift, std::int32_t delta, std::int32_t, std::int32_t) {
  if (delta == 0) return;
  // Ctrl is tested before the wheel action and so overrides it. The font changes by one step per
  // event, however large delta is.
  if (shift & kCtrl) {
    ChangeFontSize(delta < 0 ? -1 : 1);
    return;
  }
  switch (Options.GetMouseWheelAction()) {
    case kWheelPosition:
      if (delta < 0)
        LinesDown(WheelScrollLines);
      else
        LinesUp(WheelScrollLines);
      break;
    case kWheelPage:
      if (delta < 0)
        PageDown(true);
      else
        PageUp(true);
      break;
    case kWheelSpeed:
      ChangeSpeedByFactor(delta);
      break;
    case kWheelSpeedAccurate:
      ChangeSpeedByStep(delta);
      break;
  }
}

// The position goes into the history before anything can move the text. The button, then the side
// bars and last the click action decide what the press does.
void TQV_Main::SurfaceMouseDown(std::int32_t button, std::uint8_t shift, std::int32_t x, std::int32_t y) {
  SavePositionToHistory(true);
  const std::uint8_t action = Options.GetMouseClickAction();
  if (button == TXELScroll::mbMiddle) {
    PopMenuScrollChange1Click();
    return;
  }
  if (button == TXELScroll::mbRight) {
    if (action == kClickPageMode2) PageUp(true);
    return;
  }
  // From left to right the surface holds the text, the cursor bar, the position bar and the touch
  // panel. With a view of 800 and bars of 10 and 20, the position bar covers 810 to 829 and the
  // touch panel starts at 830.
  const std::int32_t barLeft = ViewWidth + SideBars.cursorBar;
  const std::int32_t touchLeft = barLeft + SideBars.positionBar;
  // The touch buttons handle their own clicks.
  if (SideBars.touchPanel > 0 && x >= touchLeft) {
    TouchMouseDown(x, y);
    return;
  }
  Engine.SelectionStart = Engine.SelectionEnd = nullptr;
  DragY = y;
  // The start is kept for the Ctrl drag, which computes its target from the place of the press and
  // not from the last move.
  Engine.GetTopPosition(DragStartPosition, DragStartLineY);
  if (SideBars.positionBar > 0 && x >= barLeft && x < touchLeft) {
    std::vector<std::int64_t> marks;
    for (const XELBookmarkObject* b = Engine.Bookmarks.first; b != nullptr; b = b->next) marks.push_back(b->position);
    PlaceAtTop(XELPositionBarTarget(marks, y, ViewHeight, OpenBook.textStart, OpenBook.textEnd));
    return;
  }
  const bool running = Options.GetAutoScroll() != 0;
  switch (action) {
    case kClickSpeed:
      SpeedDragFlag = !SpeedDragFlag;
      // Flipping the flag and scrolling only on a difference keeps the two in step: a first click
      // while the text already scrolls just turns the speed drag on, and the next click turns both
      // off.
      if (SpeedDragFlag != running) PopMenuScrollChange1Click();
      return;
    case kClickSelection:
    case kClickPosition:
    case kClickPositionInverted:
    case kClickPositionInvertedPrecise:
      if (Engine.ScreenLines.first != nullptr && action == kClickSelection && !running &&
          (shift & (kShift | kCtrl)) == 0 && !Engine.RightToLeft) {
        SelectX = x;
        SelectY = y;
        std::int32_t px = 0;
        if (XELRenderLineObject* l = LineUnderPointer(Engine, TextWidth, x, y, px))
          if (XELRenderWordObject* w = XELWordAtX(l, px, false)) {
            Engine.SelectionStart = XELJoinedStart(w);
            Engine.SelectionEnd = XELJoinedEnd(w);
          }
        InvalidateView();
      }
      DragFlag = true;
      return;
    case kClickPageMode1:
      // Doubling x avoids rounding half the width: at 801 pixels, x = 400 is the left half and 401
      // the right.
      if (2 * x < ViewWidth)
        PageUp(true);
      else
        PageDown(true);
      return;
    case kClickPageMode2:
      PageDown(true);
      return;
  }
}

void TQV_Main::SurfaceMouseMove(std::uint8_t shift, std::int32_t x, std::int32_t y) {
  TouchMouseMove((shift & kLeft) != 0, x, y);
  const std::uint8_t action = Options.GetMouseClickAction();
  const std::int32_t H = ViewHeight;
  if (shift & kLeft) {
    // The order of these branches is their priority: Ctrl, then Shift, then a started selection,
    // then the plain position drag.
    if ((shift & kCtrl) && DragFlag) {
      const std::int64_t target =
          XELCtrlDragTarget(DragStartPosition, y - DragY, OpenBook.textStart, OpenBook.textEnd, H);
      Engine.GoToPosition(DragStartLineY, target);
      InvalidateView();
    } else if ((shift & kShift) && DragFlag) {
      const std::int32_t d = 5 * (DragY - y);
      if (d != 0) {
        if (TextInView(Engine, d, H)) {
          Engine.PositionPlaced = true;
          if (XELRenderParagObject* p = Engine.Paragraphs.first; p != nullptr && p->first != nullptr)
            p->first->MoveTo(p->first->Y + d, true);
          InvalidateView();
        }
        // Taken over even when the move was refused, so refused distance is dropped. The position
        // drag below updates DragY only after a real move and lets the distance add up.
        DragY = y;
      }
    } else if (Engine.SelectionStart != nullptr && !Engine.RightToLeft) {
      SelectX = x;
      SelectY = y;
      std::int32_t px = 0;
      if (XELRenderLineObject* l = LineUnderPointer(Engine, TextWidth, x, y, px))
        if (XELRenderWordObject* w = XELJoinedEnd(XELWordAtX(l, px, true))) {
          // The end never goes before the start: dragging back past the first word leaves the
          // selection at its start.
          Engine.SelectionEnd = XELWordBefore(w, Engine.SelectionStart) ? Engine.SelectionStart : w;
          InvalidateView();
        }
    } else if (DragFlag && (action == kClickPosition || action == kClickPositionInverted ||
                            action == kClickPositionInvertedPrecise)) {
      // Dragging from 100 up to 90 gives 50, -50 and -10 for the three actions.
      const std::int32_t d = action == kClickPosition           ? 5 * (DragY - y)
                             : action == kClickPositionInverted ? 5 * (y - DragY)
                                                                : y - DragY;
      if (d != 0 && TextInView(Engine, d, H)) {
        AnimateTextMove(d, 0.1);
        DragY = y;
      }
    }
    return;
  }
  // A move without the left button also ends a drag whose release never reached this window.
  if ((shift & (kRight | kMiddle)) != 0 || action != kClickSpeed) {
    DragFlag = false;
    return;
  }
  // The speed drag needs no held button: it follows the pointer from one click to the next, each
  // move counting from the last.
  const std::int32_t d = y - DragY;
  if (d != 0 && SpeedDragFlag) {
    if (Options.GetConstantSpeed() != 0)
      Options.SetLinesPerSecond(XELSpeedDrag(Options.GetLinesPerSecond(), d));
    else
      Options.SetCharsPerSecond(XELSpeedDrag(Options.GetCharsPerSecond(), d));
    DragY = y;
  }
}

void TQV_Main::SurfaceMouseUp(std::int32_t button, std::uint8_t, std::int32_t x, std::int32_t y) {
  if (button != TXELScroll::mbLeft) return;
  TouchMouseUp(x, y);
  DragFlag = false;
  TakePendingJump();
  // -1 means no link was pressed. The history entry must come before the jump, and the reset makes
  // each link work once.
  if (PendingLinkPosition != -1) {
    SavePositionToHistory(true);
    PlaceAtTop(PendingLinkPosition);
    PendingLinkPosition = -1;
  }
}

void TQV_Main::SurfaceMouseLeave() {
  TouchMouseLeave();
}
