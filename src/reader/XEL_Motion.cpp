/*
 * Measures the text in view and combines it with the speed options to pace automatic reading,
 * either as a scroll rate or as the time a page or jump stays up. ScrollStep, PageStep and
 * JumpStep ask AtEnd before moving anything, move the text through hooks that may be unset, and
 * leave their timing in Loop. Measurements go through Measure, where a hook can take the place of
 * the engine walk.
 */
#include "XEL_Motion.h"

#include <algorithm>
#include <climits>

std::int32_t XELMeasureVisibleText(const XELRenderParag& engine, std::int32_t textHeight, std::int32_t count,
                                   std::int32_t* distance, double pictureLetters) {
  std::int32_t chars = 0;
  double pictureArea = 0;
  // The extent starts inverted, so when no text is found bottom stays at or below top and the
  // distance comes out as 0.
  std::int32_t top = textHeight, bottom = 0;
  const XELRenderLineObject* from = nullptr;
  if (engine.ScreenLines.first != nullptr) {
    for (const XELRenderScreenLine* s = engine.ScreenLines.first; s != nullptr; s = s->next) {
      for (const XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next) chars += w->Text.Length();
      // Even a line without words adds 2 characters.
      chars += 2;
    }
    top = engine.ScreenLines.first->Line->Y;
    bottom = engine.ScreenLines.last->Line->Y + engine.ScreenLines.last->Line->Height;
    // The scan begins where the lines reaching into the window begin.
    const XELRenderParagObject* p = engine.ScreenLines.first->Line->Paragraph();
    while (p != nullptr && p->prev != nullptr && p->prev->last != nullptr &&
           p->prev->last->Y + p->prev->last->Height > 0)
      p = p->prev;
    from = p != nullptr ? p->first : nullptr;
  } else {
    for (const XELRenderParagObject* p = engine.Paragraphs.first; p != nullptr && from == nullptr; p = p->next)
      if (p->last != nullptr && p->last->Y + p->last->Height > 0) from = p->first;
  }
  std::int32_t n = count > 0 ? count : INT_MAX;
  std::int32_t remembered = 0;
  for (const XELRenderLineObject* l = from; l != nullptr && l->Y < textHeight; l = l->Next()) {
    const std::int32_t textTop = l->Y + l->TextTop, textBottom = l->Y + l->TextBottom;
    if (textBottom < 0 || textTop >= textHeight) continue;
    top = std::min(top, std::max(textTop, 0));
    bottom = std::max(bottom, std::min(textHeight, textBottom));
    // Only fully visible lines count. With count 2, the first two lines record their bottoms, the
    // third records its top, and n is then -1, which stops the updates. The distance thus reaches
    // to the line after the counted ones, or to the bottom of the last full line when there are
    // fewer.
    if (n >= 0 && textTop >= 0 && textBottom < textHeight) {
      remembered = n > 0 ? textBottom : textTop;
      --n;
    }
    // Pictures count as reading matter: the visible height times the width, multiplied by
    // pictureLetters, is added to the characters.
    if (l->PictureWidth > 0 && l->PictureHeight > 0)
      pictureArea += static_cast<double>(std::min(textHeight, textBottom) - std::max(textTop, 0)) * l->PictureWidth;
  }
  if (pictureArea > 0) chars = static_cast<std::int32_t>(chars + pictureArea * pictureLetters);
  if (distance != nullptr) *distance = count > 0 ? remembered : (bottom > top ? bottom - top : 0);
  return chars;
}

std::int32_t XELMotion::Measure(std::int32_t count, std::int32_t* distance) {
  if (hooks.MeasureVisibleText) return hooks.MeasureVisibleText(count, distance);
  return XELMeasureVisibleText(Engine, TextHeight(), count, distance);
}

void XELMotion::SetPixelRate(std::int32_t rate) {
  Loop.SetPixelRate(rate, Options.GetMultiScrollSpeed());
}

// The rate is the height of the text times characters per second, divided by its characters: 600
// pixels holding 1200 characters at 20 per second scroll at 10 pixels per second. A speed of 0
// skips the multiplication and so acts like 1.
void XELMotion::UpdateScrollRate() {
  std::int32_t d = 0;
  std::int32_t c = Measure(0, &d);
  const std::int32_t cps = Options.GetCharsPerSecond();
  if (c < 1 || d < 1) c = std::max((TextWidth() * Engine.Oversampling / std::max(WidthA, 1)) / 2, 1);
  // This floor limits the rate on a nearly empty window: at 20 characters per second c is at least
  // 10, so at most 2 * d pixels pass per second.
  c = std::max(c, std::max(cps / 2, 1));
  d = std::max(d, HeightA);
  if (cps > 0) d *= cps;
  Loop.SetRate(static_cast<long double>(d) / c, Options.GetMultiScrollSpeed());
}

// More than a query: at the end of the text it also switches auto scroll off.
bool XELMotion::AtEnd() {
  if (Engine.CanScroll(false)) return false;
  if (Options.GetAutoScroll() != 0) Options.SetAutoScroll(0);
  return true;
}

void XELMotion::ScrollStep(std::int32_t n) {
  // Counted before the end test, so the total grows even when nothing moves.
  Loop.PixelsMoved += n;
  if (AtEnd()) return;
  if (Options.GetConstantSpeed() == 0) UpdateScrollRate();
  const std::uint8_t technique = Options.GetScrollMode();
  if (Engine.BookMode || technique < 2 || Engine.DirectDrawLevel < 1 || Options.GetSuperScroll() == 0 || n == 1) {
    if (hooks.ScrollSurfaceBy) hooks.ScrollSurfaceBy(-n);
  } else {
    // The surface scroll takes its super-scroll path for one pixel only;
    // a threshold just above this frame's period makes it treat the frame
    // as a fast one. The frame then moves one pixel though n were counted.
    const std::int64_t kept = Engine.Frame.SuperScrollThreshold;
    Engine.Frame.SuperScrollThreshold = Engine.Frame.FramePeriod + 1;
    if (hooks.ScrollSurfaceBy) hooks.ScrollSurfaceBy(-1);
    // The threshold belongs to the engine, so it is put back before messages are processed and
    // other code can run.
    Engine.Frame.SuperScrollThreshold = kept;
  }
  if (hooks.ProcessMessages) hooks.ProcessMessages();
}

std::int32_t XELMotion::PageCharacters() {
  std::int32_t c = Measure(0, nullptr);
  if (c < 1) c = std::max((TextWidth() * Engine.Oversampling / std::max(WidthA, 1)) / 2, 1);
  return std::max(c, Options.GetCharsPerSecond() / 2);
}

// With move false the page stays and only its timing starts over. PageTime is in seconds: 1200
// characters at 20 per second give 60.
void XELMotion::PageStep(bool move) {
  if (AtEnd()) return;
  if (move) {
    if (hooks.PageDown) hooks.PageDown();
    if (hooks.ProcessMessages) hooks.ProcessMessages();
  } else {
    Loop.PageStopwatch.Restart(Loop.hooks.Now ? Loop.hooks.Now() : 0);
  }
  // Settings outside their ranges must not make the page stay forever or
  // divide by zero: a speed below 1 counts as 1.
  if (Options.GetConstantSpeed() != 0)
    Loop.PageTime = static_cast<long double>(TextHeight()) / std::max(Options.GetLinesPerSecond(), 1);
  else
    Loop.PageTime = static_cast<long double>(PageCharacters()) / std::max(Options.GetCharsPerSecond(), 1);
}

// In mode 2, 25 percent of a text height of 800 gives 200 pixels; in modes other than 1 and 2 the
// jump lines value is used as pixels directly. The result is at least 1, even when Measure finds
// no full line.
std::int32_t XELMotion::JumpPixels() {
  std::int32_t j = Options.GetJumpLines();
  if (Options.GetJumpMode() == 1)
    Measure(Options.GetJumpTextLines(), &j);
  else if (Options.GetJumpMode() == 2)
    j = TextHeight() * Options.GetJumpPercent() / 100;
  return j < 2 ? 1 : j;
}

void XELMotion::JumpStep(bool move) {
  if (AtEnd()) return;
  const std::int32_t j = JumpPixels();
  if (move) {
    Loop.PageTime = 0;
    if (hooks.AnimateTextMove) hooks.AnimateTextMove(-j, 0.5);
    if (hooks.ProcessMessages) hooks.ProcessMessages();
  }
  // Restarted after the move, so time spent in the hooks is not taken from the reading time.
  Loop.PageStopwatch.Restart(Loop.hooks.Now ? Loop.hooks.Now() : 0);
  if (Options.GetConstantSpeed() != 0) {
    Loop.PageTime = static_cast<long double>(j) / std::max(Options.GetLinesPerSecond(), 1);
  } else {
    // The jump gets its share of a full page's time: with 60 seconds for a height of 800, a jump
    // of 200 pixels gets 15.
    Loop.PageTime = static_cast<long double>(PageCharacters()) / std::max(Options.GetCharsPerSecond(), 1) * j /
                    std::max(TextHeight(), 1);
  }
}
