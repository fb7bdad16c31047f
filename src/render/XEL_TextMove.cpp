// Page and line steps shown with the text-movement effect of the settings:
// a timed pixel scroll, a jump, a cross-fade between the old and the new
// picture, or a wipe that uncovers the new page behind a moving line.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "XEL_ReadingView.h"
#include "XEL_Timing.h"

namespace {

// Rows [from, to) of the bitmap to the canvas, clipped to both.
void CopyRows(vcl::TBitmap& bitmap, vcl::TCanvas& canvas, int width, int from, int to) {
  QImage* image = canvas.Target();
  if (image == nullptr) return;
  from = std::max(from, 0);
  to = std::min({to, image->height(), bitmap.Height()});
  const int w = std::min({width, image->width(), bitmap.Width()});
  if (w < 1) return;
  for (int y = from; y < to; ++y) {
    if (image->format() == QImage::Format_BGR888) {
      std::memcpy(image->scanLine(y), bitmap.ScanLine(y), static_cast<std::size_t>(3 * w));
    } else {
      const std::uint8_t* p = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) image->setPixel(x, y, qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
    }
  }
}

}  // namespace

// The frames only grow, so they are reused from one page step to the next; the least size of 1
// covers an empty surface.
void XELReadingView::EnsureFrame(vcl::TBitmap& bitmap) {
  const int w = std::max({ControlWidth, Engine.SurfaceWidth, 1}), h = std::max(Engine.SurfaceHeight, 1);
  if (bitmap.BitsPerPixel() != 24) bitmap.SetPixelFormat(vcl::pf24bit);
  if (bitmap.Width() < w || bitmap.Height() < h)
    bitmap.SetSize(std::max(bitmap.Width(), w), std::max(bitmap.Height(), h));
}

void XELReadingView::ComposeInto(vcl::TBitmap& bitmap) {
  vcl::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush = SurfaceCanvas->Brush;
  canvas.Font = SurfaceCanvas->Font;
  PaintView(0, canvas);
  if (CursorBarWidth > 0 && PaintCursorBar) PaintCursorBar(canvas, true);
  if (PositionBarWidth > 0 && PaintPositionBar) PaintPositionBar(canvas, true);
}

void XELReadingView::MoveLastLine(std::int32_t dy) {
  Move(dy, true);
}

void XELReadingView::AnimateTextMove(std::int32_t dy, double duration) {
  // Comes before the start time is taken, so that calibrating does not use up animation time.
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  const std::int64_t start = Now();
  const double frequency = static_cast<double>(std::max<std::int64_t>(XELPerfFrequency.load(), 1));
  auto elapsed = [&] {
    // No duration counts as finished at once, which ends the loops below on their first test and
    // avoids a division by zero.
    if (duration <= 0) return 1.0;
    return static_cast<double>(Now() - start) / frequency / duration;
  };
  XELRenderParag& en = Engine;
  const bool wave = WaveMode();
  const int H = en.SurfaceHeight;
  const int width = std::max(ControlWidth, en.SurfaceWidth);
  auto show = [&](vcl::TBitmap& bitmap, int from, int to) {
    CopyRows(bitmap, *SurfaceCanvas, width, from, to);
    if (TelePrompterShown && TelePrompterCanvas != nullptr) CopyRows(bitmap, *TelePrompterCanvas, width, from, to);
    if (SurfaceChanged) SurfaceChanged(QRect(0, from, width, to - from));
  };

  if ((TextMovement == 0 || (TextMovement == 3 && wave)) && !en.BookMode) {
    const int band = en.LineHeight + 2 * en.LineInterval + en.LineHeight20;
    const QRect crop =
        dy > 0 ? QRect(0, 0, en.WindowWidth, band) : QRect(0, en.WindowHeight - band, en.WindowWidth, band);
    if (en.TextCrop) ScrollSurfaceBy(0, 1, crop, false, true);
    const int target = std::abs(dy), sign = dy > 0 ? 1 : -1;
    int moved = 0;
    for (int k = 0; k < target;) {
      const double t = elapsed();
      // k is the whole distance due by now, not a step, so a late frame catches up. For 40 pixels
      // at t = 0.26 it is 10; if 7 were moved, 3 follow. At the end it is exactly the target.
      k = t >= 1 ? target : static_cast<int>(std::floor(target * t + 0.5));
      if (k != moved && (!CanScroll || CanScroll(dy > 0)))
        ScrollSurfaceBy(sign * (k - moved), 1, QRect(), false, false);
      // Advances also when CanScroll refuses, so refused pixels are not made up later.
      moved = k;
    }
    if (en.TextCrop) ScrollSurfaceBy(0, 2, crop, false, true);
    // Lay out and drop what the moves without dropping left behind.
    Move(0, true);
  } else if (TextMovement == 2) {
    EnsureFrame(BeforeFrame);
    EnsureFrame(AfterFrame);
    EnsureFrame(BlendFrame);
    if (!wave) UpdateSkinOffset(dy);
    // The old picture must be composed before MoveLastLine changes the layout, and the new one
    // after it.
    ComposeInto(BeforeFrame);
    // Taken before the move, so that UpdateWaveSkinOffset receives the offsets from before the
    // step.
    const int o0 = en.WaveOffset, e0 = en.WaveExtraOffset;
    MoveLastLine(dy);
    if (wave) UpdateWaveSkinOffset(dy, o0, e0);
    ComposeInto(AfterFrame);
    for (double t = elapsed(); t < 1; t = elapsed()) {
      // The last argument falls from 1 towards 0 as time passes. The loop ends without showing the
      // finished new picture; InvalidateView below asks for it.
      XELBitmapCrossFade(width, H, BeforeFrame, BlendFrame, AfterFrame, 1 - t);
      show(BlendFrame, 0, H);
    }
  } else if (TextMovement == 1 || en.BookMode || (TextMovement == 3 && wave)) {
    const int o0 = en.WaveOffset, e0 = en.WaveExtraOffset;
    if (!wave) UpdateSkinOffset(dy);
    MoveLastLine(dy);
    if (wave) UpdateWaveSkinOffset(dy, o0, e0);
  } else {
    UpdateSkinOffset(dy);
    EnsureFrame(AfterFrame);
    MoveLastLine(dy);
    ComposeInto(AfterFrame);
    const vcl::TColor oldBrush = SurfaceCanvas->Brush.Color;
    const vcl::TColor lineColor = SurfaceCanvas->Font.Color;
    auto edgeLine = [&](int from, int to) {
      for (vcl::TCanvas* c : {SurfaceCanvas, TelePrompterShown ? TelePrompterCanvas : nullptr}) {
        if (c == nullptr) continue;
        const vcl::TBrush keep = c->Brush;
        c->Brush.Style = vcl::bsSolid;
        c->Brush.Color = lineColor;
        // Clipping makes the line vanish at the end of the wipe: with e = 0 the rows from -2 to 0
        // leave nothing to fill.
        c->FillRect(QRect(0, std::max(from, 0), width, std::min(to, H) - std::max(from, 0)));
        c->Brush = keep;
      }
    };
    // Changed only after ComposeInto has copied the surface's brush into the frame, and put back
    // after the wipe.
    SurfaceCanvas->Brush.Color = lineColor;
    // The edge reaches the far side when the time is up, and the loop ends
    // then: also with no time at all or an empty surface.
    if (dy >= 1) {
      for (int last = H;;) {
        const double t = elapsed();
        // The edge rises from the bottom. With H = 600 and t = 0.25 it is at 450: rows 450 to 599
        // show the new page and the line covers 448 and 449 until the next piece paints over it.
        const int e = t >= 1 ? 0 : std::max(0, H - static_cast<int>(std::floor(H * t)));
        if (e < last) {
          show(AfterFrame, e, last);
          edgeLine(e - 2, e);
          last = e;
        }
        if (t >= 1) break;
      }
    } else {
      for (int last = 0;;) {
        const double t = elapsed();
        // Here the edge falls from the top: at t = 0.25 it is at 150, with the line on rows 150
        // and 151.
        const int e = t >= 1 ? H : std::min(H, static_cast<int>(std::floor(H * t)));
        if (e > last) {
          show(AfterFrame, last, e);
          edgeLine(e, e + 2);
          last = e;
        }
        if (t >= 1) break;
      }
    }
    SurfaceCanvas->Brush.Color = oldBrush;
  }
  // The pixel scroll has already drawn its result, while the other effects need a repaint to show
  // the final state.
  if (!((TextMovement == 0 || (TextMovement == 3 && wave)) && !en.BookMode) && InvalidateView) InvalidateView();
  ExtendSelectionToMouse();
}

// The text has moved under a mouse that may be still, so the selection's end is found again from
// the stored mouse position.
void XELReadingView::ExtendSelectionToMouse() {
  XELRenderParag& en = Engine;
  if (!SelectionDragging || en.SelectionStart == nullptr) return;
  XELRenderLineObject* line = nullptr;
  for (XELRenderScreenLine* s = en.ScreenLines.last; s != nullptr; s = s->prev) {
    XELRenderLineObject* l = s->Line;
    if (l == nullptr) continue;
    if (s == en.ScreenLines.last && l->Y + l->TextBottom <= MouseY) break;  // below the text: no change
    if (l->Y + l->TextTop <= MouseY && MouseY < l->Y + l->TextBottom) {
      line = l;
      break;
    }
  }
  if (line != nullptr && line->first != nullptr) {
    // Word positions are in oversampled units, so MouseX 100 with a factor of 4 is compared as
    // 400.
    const int mx = MouseX * std::max(en.Oversampling, 1);
    XELRenderWordObject* word = nullptr;
    for (XELRenderWordObject* w = line->first; w != nullptr; w = w->next)
      if (w->X <= mx) word = w;
    // A mouse left of all words takes the first one. The next loop runs on to the last joined
    // piece, so the selection does not end inside a joined group.
    if (word == nullptr) word = line->first;
    while (word->next != nullptr && word->next->Joined) word = word->next;
    const XELRenderWordObject* start = en.SelectionStart;
    const XELRenderLineObject* sl = start->Line();
    // Dragging to a point before the start does not select backwards: the end falls back to the
    // start word.
    const bool before = line->Y < sl->Y || (line == sl && word->X < start->X);
    en.SelectionEnd = before ? en.SelectionStart : word;
  }
  if (InvalidateView) InvalidateView();
}
