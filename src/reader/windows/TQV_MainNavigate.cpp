// Page and line steps, the jumps to the start and the end of the book and
// the measurement of the reader's own page speed.
#include <QSize>
#include <algorithm>

#include "TQV_Main.h"
#include "XEL_Navigate.h"
#include "platform/win/win_sync.h"

namespace {

bool WaveMode(const XELRenderParag& e) {
  return e.ReadingMode == 2 || e.ReadingMode == 6;
}

}  // namespace

std::int32_t TQV_Main::GetTextPosition() {
  return XELGetTextPosition(Engine, OpenBook.textStart, OpenBook.textEnd);
}

std::int64_t TQV_Main::SavePositionToHistory(bool resetBack) {
  if (Engine.ScreenLines.first == nullptr) return -1;
  const std::int64_t position = GetTextPosition();
  UndoPos.Add(position, resetBack);
  return position;
}

std::int32_t TQV_Main::PageDown(bool animate) {
  SavePositionToHistory(true);
  const std::int32_t H = Engine.WindowHeight;
  std::int32_t d = XELPageDownDistance(Engine, H);
  if (WaveMode(Engine) && d != 0 && Options.GetTextMovement() == 0) d = XELWaveCorrection(Engine, d, H);
  if (Engine.PageStepFlag != 0) MeasurePageSpeed();
  if (animate) {
    AnimateTextMove(d, 0.5);
    // Set after the move, which clears it: a page-down right after this
    // one, with nothing moving the text between, measures the page speed.
    Engine.PageStepFlag = 1;
    ReaderLoop.PageStopwatch.Restart(win::QueryPerformanceCounter());
  }
  return d;
}

std::int32_t TQV_Main::PageUp(bool animate) {
  SavePositionToHistory(true);
  const std::int32_t H = Engine.WindowHeight;
  std::int32_t d = XELPageUpDistance(Engine, H);
  if (WaveMode(Engine) && d != 0 && Options.GetTextMovement() == 0) d = XELWaveCorrection(Engine, d, H);
  if (animate) AnimateTextMove(d, 0.5);
  return d;
}

bool TQV_Main::AdjustPageTime(long double seconds) {
  // While pages turn by themselves the line keys lengthen or shorten the
  // page instead of moving the text.
  const std::uint8_t mode = Options.GetReadingMode();
  if (Options.GetAutoScroll() == 0 || !(Engine.BookMode || mode == 1 || mode == 3 || mode == 4) ||
      !(ReaderLoop.PageTime > 0))
    return false;
  ReaderLoop.PageTime += seconds;
  return true;
}

std::int32_t TQV_Main::LineDown(bool animate) {
  if (AdjustPageTime(3)) return 0;
  const std::int32_t d = XELLineDownDistance(Engine, Engine.WindowHeight);
  if (animate) AnimateTextMove(d, 0.125);
  return d;
}

std::int32_t TQV_Main::LineUp(bool animate) {
  if (AdjustPageTime(-3)) return 0;
  vcl::ProcessMessages();
  const std::int32_t d = XELLineUpDistance(Engine, Engine.WindowHeight);
  if (animate) AnimateTextMove(d, 0.125);
  return d;
}

namespace {

// Moves the first laid-out line (and with it the text) by d.
void MoveFirstLineBy(XELRenderParag& e, std::int32_t d) {
  XELRenderParagObject* p = e.Paragraphs.first;
  if (p != nullptr && p->first != nullptr) p->first->MoveTo(p->first->Y + d, true);
}

// n line steps laid out one after another, the text put back where it
// stood, then the whole way at once.
void StepLines(TQV_Main& m, std::int32_t n, std::int32_t (TQV_Main::*step)(bool)) {
  std::int32_t total = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    vcl::ProcessMessages();
    const std::int32_t d = (m.*step)(false);
    total += d;
    MoveFirstLineBy(m.Engine, d);
  }
  MoveFirstLineBy(m.Engine, -total);
  m.AnimateTextMove(total, 0.125);
}

}  // namespace

void TQV_Main::LinesDown(std::int32_t n) {
  StepLines(*this, n, &TQV_Main::LineDown);
}

void TQV_Main::LinesUp(std::int32_t n) {
  StepLines(*this, n, &TQV_Main::LineUp);
}

void TQV_Main::GoToBookStart() {
  if (Engine.Paragraphs.first == nullptr) return;
  SavePositionToHistory(true);
  const std::int32_t y = Engine.SurfaceHeight >> 2;
  Engine.GoToPosition(y, OpenBook.textStart);
  Engine.WaveOffset = Engine.WaveExtraOffset = 0;
  Engine.GoToPosition(y, OpenBook.textStart);
  InvalidateView();
}

void TQV_Main::GoToBookEnd() {
  if (Engine.Paragraphs.last == nullptr) return;
  SavePositionToHistory(true);
  XELPlaceBookEnd(Engine, OpenBook.textEnd, Engine.SurfaceHeight);
  InvalidateView();
}

void TQV_Main::MeasurePageSpeed() {
  OpenBook.speedMeasuring = false;
  XELStopwatch& w = ReaderLoop.PageStopwatch;
  const long double t = w.Elapsed(win::QueryPerformanceCounter());
  if (!(t > 0) || Engine.ScreenLines.first == nullptr) return;
  std::int32_t c = MeasureVisibleText(0, nullptr);
  if (c <= 0) {
    const QSize a = TextBitmap.Canvas().TextExtent(u"A");
    c = (Engine.WindowWidth * Engine.Oversampling / std::max(a.width(), 1)) >> 1;
    if (c <= 1) c = 1;
  }
  if (!XELPageSpeed(t, Engine.WindowHeight, c, PagePixelRate, PageCharRate)) return;
  OpenBook.speedMeasuring = true;
}

void TQV_Main::GoToBookmark(std::int64_t position) {
  PlaceAtTop(position);
}

void TQV_Main::GoToNextBookmark(bool forward) {
  const std::int32_t p = GetTextPosition();
  if (p < 1) return;
  // Bookmarks on the screen already leave the screen's position as it is:
  // the walk goes on until the screen moves.
  if (forward) {
    for (const XELBookmarkObject* b = Engine.Bookmarks.first; b != nullptr; b = b->next)
      if (b->position > p) {
        GoToBookmark(b->position);
        if (GetTextPosition() != p) return;
      }
  } else {
    for (const XELBookmarkObject* b = Engine.Bookmarks.last; b != nullptr; b = b->prev)
      if (b->position < p) {
        GoToBookmark(b->position);
        if (GetTextPosition() != p) return;
      }
  }
}
