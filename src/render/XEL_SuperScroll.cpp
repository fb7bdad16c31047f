// The DirectDraw techniques: the view's picture is kept in screen-sized
// off-screen surfaces, at the reading surface's screen place, and copied to
// the primary surface after every change. "Direct X" moves the pixels of a
// surface with a blit onto itself; "Direct X - Fast" never moves pixels but
// keeps a ring offset that is undone while copying. The super scroll shows a
// one-pixel step as up to four sub-pixel pictures spread over the frame.
#include <algorithm>

#include "XEL_ReadingView.h"
#include "XEL_Timing.h"

namespace {

// The half-open rectangle [left, right) x [top, bottom).
QRect Span(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

std::int64_t XELReadingView::Now() const {
  return Counter ? Counter() : 0;
}

// Callers store the result in screen_ before they draw, because DrawIntoSurface, ScrollSurface and
// Present all take their coordinates from it.
QRect XELReadingView::ScreenRect() {
  const QRect r = SurfaceScreenRect ? SurfaceScreenRect() : QRect(0, 0, Engine.SurfaceWidth, Engine.SurfaceHeight);
  // A move of the window on the screen leaves every surface picture in the wrong place.
  if (r != lastScreen_) {
    lastScreen_ = r;
    ClearSurfaceValid();
  }
  return r;
}

void XELReadingView::DrawIntoSurface(std::int32_t index, std::int32_t phase, std::int32_t top, std::int32_t bottom) {
  XEL_DDraw_Surface* s = DirectDraw->SurfaceAt(index);
  if (s == nullptr || top >= bottom) return;
  s->LockCanvas();
  if (s->Canvas != nullptr) {
    const vcl::TCanvas* from = FormCanvas != nullptr ? FormCanvas : SurfaceCanvas;
    s->Canvas->Brush = from->Brush;
    s->Canvas->Font = from->Font;
    RenderScrollRows(0, *s->Canvas, false, phase, screen_.top() + screen_.height(), screen_.top(), screen_.left(),
                     QRect(0, top, Engine.WindowWidth, bottom - top));
  }
  s->UnlockCanvas();
}

void XELReadingView::ScrollSurface(std::int32_t index, std::int32_t dy) {
  if (Engine.DirectDrawLevel != 1) return;  // the ring offset moves instead
  if (XEL_DDraw_Surface* s = DirectDraw->SurfaceAt(index)) s->ScrollContent(dy, screen_);
}

void XELReadingView::Present(std::int32_t index) {
  if (XEL_DDraw_Surface* s = DirectDraw->SurfaceAt(index)) PresentSurface(*s, screen_);
}

void XELReadingView::DirectDrawShift(std::int32_t dy, const QRect& repaint, bool subFrames, bool dropping) {
  // Comes first because ScreenRect can clear SurfaceValid, which decides below between a full
  // redraw and a narrow strip.
  screen_ = ScreenRect();
  const int L = Engine.SuperScroll;
  // Level 1 uses surfaces 0 and 2 with fourfold oversampling, so three must exist, and otherwise 0
  // and 1; higher levels use 0 to L.
  const int needed = L == 1 ? (Engine.Oversampling == 4 ? 3 : 2) : L + 1;
  if (L > 0 && dy == -1 && subFrames && DirectDraw->SurfaceCount() >= needed) {
    SuperScroll(L, dropping);
    return;
  }
  const int Hs = Engine.SurfaceHeight, H = screen_.height();
  // A full redraw is the default, and only a valid surface 0 narrows it. With Hs = 600, dy = -3
  // leaves rows 597 to 599 to draw and dy = 5 rows 0 to 4.
  int top = 0, bottom = Hs;
  if (dy != 0) {
    Move(dy, dropping);
    if (Engine.SurfaceValid[0]) {
      if (dy < 0) {
        top = std::max(Hs + dy, 0);
      } else {
        bottom = std::min(dy, Hs);
      }
      if (Engine.DirectDrawLevel == 1) {
        ScrollSurface(0, dy);
      } else if (H >= 1) {
        // A step of -3 raises the offset by 3. Wrapping keeps it in 0 to H; H itself may remain
        // and shows the same picture as 0, since one of the two bands is then empty.
        RingOffset -= dy;
        while (RingOffset < 0) RingOffset += H;
        while (RingOffset > H) RingOffset -= H;
      }
    }
  } else if (Engine.SurfaceValid[0]) {
    top = std::max(repaint.top(), 0);
    bottom = std::min(repaint.top() + repaint.height(), Hs);
  }
  DrawIntoSurface(0, 0, top, bottom);
  Present(0);
  Engine.SurfaceValid[0] = true;
  // Only surface 0 took part in this change, so the phase copies are out of date until SuperScroll
  // redraws them.
  Engine.SurfaceValid[1] = Engine.SurfaceValid[2] = Engine.SurfaceValid[3] = false;
}

void XELReadingView::SubFrameWait(std::int64_t deadline) {
  for (;;) {
    if (Now() >= deadline) return;
    if (RenderPendingWords && !RenderPendingWords(static_cast<std::uint64_t>(deadline))) continue;
    // Sleeps only while more than the wait step remains and then polls the clock, as a sleep could
    // overrun the deadline. TimerMode 1 returns early instead of polling.
    if (Now() + XELPerfWaitStep.load() < deadline) {
      XELTimerWait(1);
      continue;
    }
    if (TimerMode == 1) return;
  }
}

void XELReadingView::SuperScroll(std::int32_t level, bool dropping) {
  const int Hs = Engine.SurfaceHeight, H = screen_.height();
  // When the frame is too short for sub-frames, the pictures in between are skipped and surface 0
  // is shown once, after its strip.
  const bool sub = FramePeriod >= SubFrameThreshold;
  // The surfaces of the step and their phases: level 1 shows the half-pixel
  // copy with a factor of 4.
  int surfaces[4] = {0, 1, 2, 3};
  int count = level + 1;
  if (level == 1) surfaces[1] = Engine.Oversampling == 4 ? 2 : 1;
  // Stale surfaces are drawn before Move because they must hold the picture from before the step:
  // strip later shifts it by one row and adds only the last.
  for (int i = 0; i < count; ++i) {
    const int k = surfaces[i];
    if (!Engine.SurfaceValid[k]) {
      DrawIntoSurface(k, k, 0, Hs);
      Engine.SurfaceValid[k] = true;
    }
  }
  Move(-1, dropping);

  auto present = [&](int k) {
    if (sub) Present(k);
  };
  int oldRing = RingOffset;
  // The ring moves once for the whole step, but surfaces not yet stripped still follow the old
  // offset, so it is put back while they are copied.
  auto presentOld = [&](int k) {
    const int now = RingOffset;
    RingOffset = oldRing;
    present(k);
    RingOffset = now;
  };
  auto strip = [&](int k) {
    ScrollSurface(k, -1);
    DrawIntoSurface(k, k, Hs - 1, Hs);
  };
  // Multiplying before dividing keeps the fraction: with a period of 1000 ticks and four pictures
  // the waits end 250, 500 and 750 ticks after FrameStart.
  auto deadline = [&](std::int64_t num, std::int64_t den) { return FrameStart + FramePeriod * num / den; };

  // With four surfaces the screen shows 1, 2, 3, then 0. Each surface is stripped only after
  // another picture has replaced it, and this first one is copied before the ring moves.
  present(surfaces[1]);
  if (Engine.DirectDrawLevel == 2 && H >= 1) {
    oldRing = RingOffset;
    ++RingOffset;
    while (RingOffset > H) RingOffset -= H;
  }
  strip(0);
  if (!sub) Present(0);
  for (int i = 1; i < count; ++i) {
    SubFrameWait(deadline(i, count));
    if (i + 1 < count)
      presentOld(surfaces[i + 1]);
    else
      present(0);
    strip(surfaces[i]);
  }
}

void XELReadingView::DirectDrawWave(std::int32_t dy, QRect repaint, bool dropping) {
  QRect parts[2];
  const int n = WaveBand(dy, repaint, dropping, parts);
  screen_ = ScreenRect();
  XEL_DDraw_Surface* s = DirectDraw->SurfaceAt(0);
  s->LockCanvas();
  if (s->Canvas != nullptr) {
    const vcl::TCanvas* from = FormCanvas != nullptr ? FormCanvas : SurfaceCanvas;
    s->Canvas->Brush = from->Brush;
    s->Canvas->Font = from->Font;
    for (int i = 0; i < n; ++i) {
      QRect part = parts[i];
      // An invalid surface is drawn whole once, which already covers the remaining parts, so the
      // loop ends.
      const bool whole = !Engine.SurfaceValid[0];
      if (whole) part = QRect(0, 0, Engine.WindowWidth, Engine.WindowHeight);
      RenderWaveRows(0, *s->Canvas, false, screen_.top(), screen_.left(), part);
      Engine.SurfaceValid[0] = true;
      if (whole) break;
    }
  }
  s->UnlockCanvas();
  PresentSurface(*s, screen_);
}

void XELReadingView::PresentSurface(XEL_DDraw_Surface& surface, const QRect& screen) {
  const int left = screen.left(), top = screen.top();
  const int right = left + screen.width(), bottom = top + screen.height();
  const QRect P = OptionsPanelScreenRect ? OptionsPanelScreenRect() : QRect();
  const bool panel = P.height() > 0;
  const int pRight = P.left() + P.width(), pTop = P.top();
  auto blt = [&](const QRect& r) {
    if (!r.isEmpty()) surface.BltToPrimary(r);
  };
  if (Engine.DirectDrawLevel == 1 || RingOffset == 0) {
    if (panel) {
      // A blit over the panel would paint it out, so the rows above it are copied at full width
      // and those from its top down only to its right.
      blt(Span(left, top, right, std::min(pTop, bottom)));
      blt(Span(std::max(pRight, left), std::max(pTop, top), right, bottom));
    } else {
      blt(Span(left, top, right, bottom));
    }
    return;
  }
  const int e = RingOffset;
  // With a height of 600 and e = 100, surface rows 100 to 599 go to screen rows 0 to 499, and
  // surface rows 0 to 99 to screen rows 500 to 599.
  const QRect lower = Span(left, top + e, right, bottom), upper = Span(left, top, right, top + e);
  if (!panel) {
    if (!lower.isEmpty()) surface.BltToPrimaryAt(left, top, lower);
    if (!upper.isEmpty()) surface.BltToPrimaryAt(left, bottom - e, upper);
    return;
  }
  if (!lower.isEmpty()) PresentSurfaceBand(surface, top, P, lower);
  if (!upper.isEmpty()) PresentSurfaceBand(surface, bottom - e, P, upper);
}

void XELReadingView::PresentSurfaceBand(XEL_DDraw_Surface& surface, std::int32_t y, const QRect& P, const QRect& S) {
  const int sTop = S.top(), sBottom = S.top() + S.height(), sLeft = S.left(), sRight = S.left() + S.width();
  const int pTop = P.top(), pBottom = P.top() + P.height(), pRight = P.left() + P.width();
  // Adding k turns a screen row into a surface row: a band from surface row 100 shown at 0 has k =
  // 100, so a panel top at 300 cuts it at 400.
  const int k = sTop - y;
  const int dTop = y, dBottom = sBottom - k;
  auto copy = [&](int x, int ty, const QRect& r) {
    if (!r.isEmpty()) surface.BltToPrimaryAt(x, ty, r);
  };
  if (dBottom <= pTop || dTop >= pBottom) {
    copy(sLeft, y, S);
  } else if (dTop >= pTop && dBottom <= pBottom) {
    copy(pRight, y, Span(pRight, sTop, sRight, sBottom));
  } else {
    // The band crosses the panel's top: above it whole, beside it on the right.
    copy(sLeft, y, Span(sLeft, sTop, sRight, pTop + k));
    const int from = std::max(pTop + k, sTop);
    copy(pRight, from - k, Span(pRight, from, sRight, sBottom));
  }
}
