// The pixel scroller: moves the laid-out text by pixels and brings the
// picture up to date with as little drawing as the scroll technique allows,
// and the paint callbacks that redraw the whole view.
#include <algorithm>
#include <utility>

#include "XEL_ReadingView.h"

namespace {

// The % operator keeps the sign of v, so a negative remainder is lifted by h into 0..h-1: Wrap(-3,
// 100) gives 97. h must be above zero.
std::int32_t Wrap(std::int32_t v, std::int32_t h) {
  const std::int32_t m = v % h;
  return m < 0 ? m + h : m;
}

// Rows [top, bottom) across the given width.
QRect Rows(std::int32_t top, std::int32_t bottom, std::int32_t width) {
  return QRect(0, top, width, bottom - top);
}

// Stricter than QRect::isEmpty(): an empty rectangle at row 50 does not count, so only a
// default-constructed one makes WaveBand take the whole view.
bool AllZero(const QRect& r) {
  return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0;
}

}  // namespace

void XELReadingView::ClearSurfaceValid() {
  for (bool& v : Engine.SurfaceValid) v = false;
}

void XELReadingView::Move(std::int32_t dy, bool drop) {
  if (MoveText) MoveText(dy, drop);
}

void XELReadingView::UpdateSkinOffset(std::int32_t dy) {
  const int h = ScrollSkin.Height();
  if (h >= 1) Engine.SkinOffset = Wrap(Engine.SkinOffset - dy, h);
}

void XELReadingView::UpdateWaveSkinOffset(std::int32_t dy, std::int32_t o0, std::int32_t e0) {
  const int h = ScrollSkin.Height();
  if (dy == 0 || h < 1) return;
  const int H = Engine.WindowHeight;
  // Needs Move to have run: o0 and e0 are the offsets from before it, Engine holds the new ones.
  // Past the top, the distance is rebuilt from both: with H 600, o0 10 and dy 20, a move that
  // leaves WaveOffset at 590 and no extra gives 600 + 10 - 590 = 20, the same as dy.
  if (o0 - dy >= H)
    Engine.SkinOffset -= dy + e0;
  else if (o0 - dy < 0)
    Engine.SkinOffset -= H + o0 - Engine.WaveOffset - Engine.WaveExtraOffset;
  else
    Engine.SkinOffset -= dy;
  Engine.SkinOffset = Wrap(Engine.SkinOffset, h);
}

void XELReadingView::ScrollSurfaceBy(std::int32_t dy, std::int32_t pass, const QRect& repaint, bool subFrames,
                                     bool dropping) {
  const bool wave = WaveMode();
  // The wave paths update the skin themselves, because they need the wave offsets from both sides
  // of Move.
  if (!wave) UpdateSkinOffset(dy);
  const bool book = Engine.BookMode;
  const bool step = pass == 0 || pass == 1;
  // The wave band goes to surface 0 at every DirectDraw level (a second
  // monitor sets the level to 0 and keeps the surfaces); the shift needs
  // level 1 or more.
  const bool surfaces =
      (ScrollTechnique == 2 || ScrollTechnique == 3) && DirectDraw != nullptr && DirectDraw->SurfaceAt(0) != nullptr;
  const bool direct = surfaces && Engine.DirectDrawLevel >= 1;
  // The order matters: the third test catches the wave cases the first two leave, so the shift
  // branches see only plain scrolling. Book mode, passes other than 0 and 1, and technique 2 or 3
  // without a surface or level end in a full repaint.
  if (!book && wave && step && ScrollTechnique == 1)
    WaveBandOnWindow(dy, repaint, dropping);
  else if (!book && wave && step && surfaces)
    DirectDrawWave(dy, repaint, dropping);
  else if (!book && wave)
    WavePlainRepaint(dy, dropping);
  else if (!book && step && ScrollTechnique == 1)
    WindowShift(dy, repaint, dropping);
  else if (!book && step && direct)
    DirectDrawShift(dy, repaint, subFrames, dropping);
  else
    PlainRepaint(dy, dropping);
}

void XELReadingView::PlainRepaint(std::int32_t dy, bool dropping) {
  if (dy != 0) Move(dy, dropping);
  ClearSurfaceValid();
  RingOffset = 0;
  if (InvalidateView) InvalidateView();
  if (UpdateSurface) UpdateSurface();
}

// After a shift the caller's rectangle gives way to the one XELScrollCanvas returns. Move runs
// first, so the rows drawn there come from the new text position.
void XELReadingView::WindowShift(std::int32_t dy, const QRect& repaint, bool dropping) {
  QRect update = repaint;
  const QRect clip(0, 0, Engine.SurfaceWidth, Engine.SurfaceHeight);
  if (dy != 0) {
    Move(dy, dropping);
    update = XELScrollCanvas(*SurfaceCanvas, dy, clip);
    if (TelePrompterShown && TelePrompterCanvas != nullptr) update = XELScrollCanvas(*TelePrompterCanvas, dy, clip);
  }
  if (!update.isEmpty()) {
    RenderScrollRows(0, *SurfaceCanvas, false, 0, Engine.SurfaceHeight, 0, 0, update);
    if (TelePrompterShown && TelePrompterCanvas != nullptr)
      RenderScrollRows(1, *TelePrompterCanvas, false, 0, Engine.SurfaceHeight, 0, 0, update);
  }
  if (SurfaceChanged) SurfaceChanged(dy != 0 ? clip : update);
}

// Moves the text, fills parts with the rows to redraw and returns how many there are, 0 to 2. An
// all-zero repaint is overwritten with the whole view; otherwise it limits the rows.
int XELReadingView::WaveBand(std::int32_t dy, QRect& repaint, bool dropping, QRect parts[2]) {
  XELRenderParag& en = Engine;
  const int W = en.WindowWidth, H = en.WindowHeight;
  if (AllZero(repaint)) repaint = Rows(0, H, W);
  if (H < 1) return 0;
  // a0 is the trailing edge of the band before Move and a1 the leading edge after it, so together
  // they span both positions. With H 600, WaveBand 10, negative dy and an offset going from 300 to
  // 320, the rows are 290 to 319. Adding H once is enough while the band is no taller than the
  // view.
  int a0 = dy < 0 ? en.WaveOffset - en.WaveBand : en.WaveOffset - 1;
  if (a0 < 0) a0 += H;
  const int o0 = en.WaveOffset, e0 = en.WaveExtraOffset;
  if (dy != 0) Move(dy, dropping);
  int a1 = dy < 0 ? en.WaveOffset - 1 : en.WaveOffset - en.WaveBand;
  if (a1 < 0) a1 += H;
  UpdateWaveSkinOffset(dy, o0, e0);
  // Without a move the rows asked for are the band.
  QRect band[2];
  int n = 0;
  if (dy == 0) {
    band[n++] = repaint;
  } else {
    const int lo = dy < 0 ? a0 : a1, hi = dy < 0 ? a1 : a0;
    if (lo < hi) {
      band[n++] = Rows(lo, hi + 1, W);
    } else {
      // The span crosses the bottom edge and is split: with the same sizes, an offset going from
      // 590 to 10 gives rows 580 to 599 and 0 to 9.
      band[n++] = Rows(lo, H, W);
      band[n++] = Rows(0, hi + 1, W);
    }
  }
  int m = 0;
  const int rTop = repaint.top(), rBottom = repaint.top() + repaint.height();
  for (int i = 0; i < n; ++i) {
    const int top = std::max(band[i].top(), rTop);
    const int bottom = std::min(band[i].top() + band[i].height(), rBottom);
    if (top < bottom) parts[m++] = Rows(top, bottom, W);
  }
  return m;
}

void XELReadingView::WaveBandOnWindow(std::int32_t dy, QRect repaint, bool dropping) {
  QRect parts[2];
  const int n = WaveBand(dy, repaint, dropping, parts);
  for (int i = 0; i < n; ++i) {
    RenderWaveRows(0, *SurfaceCanvas, false, 0, 0, parts[i]);
    if (TelePrompterShown && TelePrompterCanvas != nullptr)
      RenderWaveRows(1, *TelePrompterCanvas, false, 0, 0, parts[i]);
    if (SurfaceChanged) SurfaceChanged(parts[i]);
  }
  const int H = Engine.WindowHeight;
  // The two rows before the new wave offset are reported one by one because the edge may part
  // them: at offset 1 and height 600 they are rows 599 and 0.
  if (n > 0 && SurfaceChanged && H >= 1)
    for (int k = 2; k >= 1; --k)
      SurfaceChanged(Rows(Wrap(Engine.WaveOffset - k, H), Wrap(Engine.WaveOffset - k, H) + 1, Engine.WindowWidth));
}

void XELReadingView::WavePlainRepaint(std::int32_t dy, bool dropping) {
  const int o0 = Engine.WaveOffset, e0 = Engine.WaveExtraOffset;
  if (dy != 0) {
    Move(dy, dropping);
    UpdateWaveSkinOffset(dy, o0, e0);
  }
  ClearSurfaceValid();
  if (InvalidateView) InvalidateView();
  if (UpdateSurface) UpdateSurface();
}

void XELReadingView::PaintView(std::int32_t target, vcl::TCanvas& canvas) {
  const QRect all(0, 0, Engine.SurfaceWidth, Engine.SurfaceHeight);
  if (Engine.BookMode) {
    if (ComposeFrame) ComposeFrame(target, canvas);
  } else if (WaveMode()) {
    RenderWaveRows(target, canvas, true, 0, 0, all);
  } else {
    // A window shows the view as it stands: the rotation of "Direct X -
    // Fast" belongs to its off-screen surfaces, and a window painted with
    // it (an expose after the text moved) would show the page rolled round.
    const std::int32_t ring = std::exchange(RingOffset, 0);
    RenderScrollRows(target, canvas, true, 0, Engine.SurfaceHeight, 0, 0, all);
    RingOffset = ring;
  }
}

void XELReadingView::PaintBars(vcl::TCanvas& canvas) {
  if (CursorBarWidth > 0 && PaintCursorBar) PaintCursorBar(canvas, true);
  if (PositionBarWidth > 0 && PaintPositionBar) PaintPositionBar(canvas, true);
  if (TouchPanelWidth > 0 && PaintTouchButtons) PaintTouchButtons(true);
}

void XELReadingView::RefreshMenuState() {
  XELReadingMenuState menu;
  XELReplaceDict* dictionary = FocusedSpeechDictionary ? FocusedSpeechDictionary() : nullptr;
  menu.SpeechDictionary1 = dictionary != nullptr;
  if (dictionary != nullptr && SpeechDictEditCurrent != nullptr) *SpeechDictEditCurrent = dictionary;
  const bool open = BookOpen && BookOpen();
  menu.SavetheBook1 = menu.PopMenuClosetheBook1 = menu.PopMenuSearch1 = menu.PopMenuFindNext1 = open;
  const bool selected = Engine.SelectionStart != nullptr && Engine.SelectionEnd != nullptr;
  menu.PopMenuCopy1 = menu.PopMenuAppend1 = menu.PopMenuEdit1 = selected;
  if (ApplyMenuState) ApplyMenuState(menu);
}

// The menu state is refreshed ahead of the guard, so it stays current even while settings are
// being applied and nothing is drawn.
void XELReadingView::PaintReadingSurface() {
  RefreshMenuState();
  if (SettingsApplying || SurfaceCanvas == nullptr) return;
  ClearSurfaceValid();
  PaintView(0, *SurfaceCanvas);
  PaintBars(*SurfaceCanvas);
}

void XELReadingView::PaintTelePrompter() {
  if (SettingsApplying || TelePrompterCanvas == nullptr || SurfaceCanvas == nullptr) return;
  vcl::TCanvas& tele = *TelePrompterCanvas;
  // The fill changes the brush's style and colour, so the old brush is put back before PaintView
  // uses the canvas.
  const vcl::TBrush old = tele.Brush;
  tele.Brush.Style = vcl::bsSolid;
  tele.Brush.Color = SurfaceCanvas->Brush.Color;
  if (tele.Target() != nullptr) tele.FillRect(tele.Target()->rect());
  tele.Brush = old;
  PaintView(1, tele);
  PaintBars(tele);
}

void XELReadingView::FormPaint() {
  if (FormPaintLock || SurfaceCanvas == nullptr) return;
  ClearSurfaceValid();
  PaintView(0, *SurfaceCanvas);
}

void XELReadingView::WMDisplayChange() {
  if (Engine.DirectDrawLevel < 1 || !SetScrollMode) return;
  // Kept in a local because SetScrollMode(1) may overwrite ScrollTechnique. The detour makes the
  // second call start from the window technique instead of the one already set.
  const std::int32_t technique = ScrollTechnique;
  SetScrollMode(1);
  SetScrollMode(technique);
}
