// The row renderers of the reading view: pixel rows are composed in bands,
// in their place on a 24-bit target canvas, or in the view's band rows and
// copied there.
// No text is drawn at display time; words are blended from their coverage
// images, so a row costs blends over the visible columns only.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "XEL_CanvasText.h"
#include "XEL_ReadingView.h"
#include "win_sync.h"

namespace {

bool IsPictureLine(const XELRenderLineObject& line) {
  return line.first != nullptr && line.first->PictureIndex >= 0;
}

void ApplyTable(std::uint8_t* p, int bytes, const std::uint8_t* table) {
  for (int i = 0; i < bytes; ++i) p[i] = table[p[i]];
}

// Copies n BGR pixels to (x, y) of the canvas's image, clipped to it.
void PutRow(vcl::TCanvas& canvas, const std::uint8_t* row, int n, int x, int y) {
  QImage* image = canvas.Target();
  if (image == nullptr || y < 0 || y >= image->height()) return;
  int from = 0;
  if (x < 0) from = -x;
  const int to = std::min(n, image->width() - x);
  if (from >= to) return;
  if (image->format() == QImage::Format_BGR888) {
    std::memcpy(image->scanLine(y) + 3 * (x + from), row + 3 * from, static_cast<std::size_t>(3 * (to - from)));
    return;
  }
  for (int k = from; k < to; ++k) image->setPixel(x + k, y, qRgb(row[3 * k + 2], row[3 * k + 1], row[3 * k]));
}

// A system colour as its value.
vcl::TColor Solid(vcl::TColor c) {
  return (c & 0x80000000u) != 0 ? vcl::FromQColor(vcl::ToQColor(c)) : c;
}

// Rows composed together: a band of a full-width 24-bit picture stays in
// the processor's cache while every word of its lines is blended into it.
constexpr int kBandRows = 32;

std::int32_t Wrap(std::int32_t v, std::int32_t h) {
  const std::int32_t m = v % h;
  return m < 0 ? m + h : m;
}

}  // namespace

QRect XELScrollCanvas(vcl::TCanvas& canvas, std::int32_t dy, const QRect& clip) {
  QImage* image = canvas.Target();
  if (image == nullptr || dy == 0) return {};
  const QRect area = clip.intersected(image->rect());
  if (area.isEmpty()) return {};
  const int h = area.height();
  const int shift = std::min(std::abs(dy), h);
  const std::size_t bytes = static_cast<std::size_t>(area.width()) * (image->depth() / 8);
  const std::size_t x0 = static_cast<std::size_t>(area.left()) * (image->depth() / 8);
  if (dy < 0) {
    for (int y = area.top(); y + shift <= area.bottom(); ++y)
      std::memmove(image->scanLine(y) + x0, image->scanLine(y + shift) + x0, bytes);
    return QRect(area.left(), area.bottom() + 1 - shift, area.width(), shift);
  }
  for (int y = area.bottom(); y - shift >= area.top(); --y)
    std::memmove(image->scanLine(y) + x0, image->scanLine(y - shift) + x0, bytes);
  return QRect(area.left(), area.top(), area.width(), shift);
}

XELReadingView::XELReadingView(XELRenderParag& engine) : Engine(engine) {
  for (int i = 0; i < 256; ++i) ColorTable[i] = static_cast<std::uint8_t>(i);
  ScrollSkin.SetSize(0, 0);
  Counter = [] { return win::QueryPerformanceCounter(); };
  MoveText = [this](std::int32_t dy, bool drop) {
    XELRenderParagObject* p = Engine.Paragraphs.last;
    if (p != nullptr && p->last != nullptr) p->last->MoveTo(p->last->Y + dy, drop);
  };
  CanScroll = [this](bool up) { return Engine.CanScroll(up); };
  RenderPendingWords = [this](std::uint64_t deadline) { return Engine.RenderPendingWords(deadline); };
}

void XELReadingView::PrepareRows() {
  if (ScrollSkin.Height() >= 1 && (ScrollSkinRescale || ScrollSkin.Width() != Engine.SurfaceWidth) &&
      PrepareScrollSkinImages)
    PrepareScrollSkinImages();
  if (ColorCorrectionScope != 0 && BuildColorCorrectionTable) BuildColorCorrectionTable();
  const int need = Engine.WindowWidth + 1;
  if (Engine.LineBitmap.Width() < need || Engine.LineBitmap.Height() < 1 || Engine.LineBitmap.BitsPerPixel() != 24) {
    Engine.LineBitmap.SetPixelFormat(vcl::pf24bit);
    Engine.LineBitmap.SetSize(std::max(need, Engine.LineBitmap.Width()), 1);
  }
}

std::uint8_t* XELReadingView::BandRow(vcl::TCanvas& canvas, int x, int y, int k, bool& copied) {
  const int w = Engine.WindowWidth;
  QImage* image = canvas.Target();
  copied = image == nullptr || image->format() != QImage::Format_BGR888 || x < 0 || x + w > image->width() || y < 0 ||
           y >= image->height();
  if (!copied) return image->scanLine(y) + 3 * x;
  const std::size_t stride = 3 * static_cast<std::size_t>(w);
  if (bandRows_.size() < kBandRows * stride) bandRows_.resize(kBandRows * stride);
  return bandRows_.data() + static_cast<std::size_t>(k) * stride;
}

void XELReadingView::SkinRow(std::uint8_t* row, std::int32_t skinRow, bool correct) {
  const int w = Engine.WindowWidth;
  const int n = std::min(w, ScrollSkin.Width());
  if (n > 0) std::memcpy(row, ScrollSkin.ScanLine(Wrap(skinRow, ScrollSkin.Height())), static_cast<std::size_t>(3 * n));
  if (n < w) XELFillRow24(row + 3 * n, w - n, Solid(SurfaceCanvas->Brush.Color));
  if (correct) ApplyTable(row, 3 * w, ColorTable);
}

void XELReadingView::FinishRow(std::int32_t target, std::uint8_t* row) {
  const int w = Engine.WindowWidth;
  if ((target == 0 && MainMonitor == 1) || (target == 1 && SecondMonitor == 2)) XELMirrorRow24(row, w);
  if (ColorCorrectionScope == 2) ApplyTable(row, 3 * w, ColorTable);
}

void XELReadingView::BlendLineWords(XELRenderLineObject& line, std::uint8_t* const* rows, std::int32_t rowIndex,
                                    std::int32_t count, std::int32_t phase) {
  const int w = Engine.WindowWidth;
  for (XELRenderWordObject* word = line.first; word != nullptr; word = word->next) {
    if (word->PictureIndex >= 0) {
      if (line.LineMatrix.Height < 1) RenderWordImageNow(*word);
      if (line.PictureWidth < 1 || line.PictureHeight < 1) continue;
      const int col = line.PictureWidth < w ? (w - line.PictureWidth) / 2 : 0;
      const int n = std::min({line.PictureWidth, w - col, line.LineMatrix.Width});
      if (n < 1) continue;
      for (int k = 0; k < count && rowIndex + k < line.LineMatrix.Height; ++k)
        if (rowIndex + k >= 0)
          std::memcpy(rows[k] + 3 * col, line.LineMatrix.Row(rowIndex + k), static_cast<std::size_t>(3 * n));
      continue;
    }
    if (!word->ImageReady) RenderWordImageNow(*word);
    XELMatrix& image = word->Images[phase & 3];
    if (image.Rows == nullptr) continue;
    const int x0 = std::max(word->PixelX, 0);
    const int x1 = std::min(word->PixelX + image.Width, w);
    if (x0 >= x1) continue;
    const int from = std::max(0, -rowIndex), to = std::min(count, image.Height - rowIndex);
    // The next word's first mask rows are asked for while this one blends.
    if (const XELRenderWordObject* next = word->next; next != nullptr && from < to) {
      const XELMatrix& following = next->Images[phase & 3];
      if (following.Rows != nullptr && rowIndex + from < following.Height) {
        __builtin_prefetch(following.Rows[rowIndex + from]);
        if (rowIndex + from + 1 < following.Height) __builtin_prefetch(following.Rows[rowIndex + from + 1]);
      }
    }
    if (from < to)
      XELBlendRows24Masked(rows + from, to - from, w, x0, image.Rows + rowIndex + from, x0 - word->PixelX, x1 - x0,
                           word->Color);
  }
}

void XELReadingView::RenderScrollRows(std::int32_t target, vcl::TCanvas& canvas, bool fullRepaint, std::int32_t phase,
                                      std::int32_t c, std::int32_t d, std::int32_t e, const QRect& rect) {
  XELRenderParag& en = Engine;
  PrepareRows();
  const int w = en.WindowWidth;
  const int f = std::max(en.Oversampling, 1);
  const bool endDue = en.Paragraphs.last != nullptr && en.Paragraphs.last->LastParagraph;

  XELRenderLineObject* first = nullptr;
  if (en.ScreenLines.first != nullptr && en.ScreenLines.first->Line != nullptr) {
    first = en.ScreenLines.first->Line;
    for (XELRenderLineObject* p = first->Prev(); p != nullptr && p->Y + p->TextBottom >= 1; p = p->Prev()) first = p;
  } else {
    for (XELRenderParagObject* p = en.Paragraphs.first; p != nullptr; p = p->next)
      if (p->last != nullptr && p->last->Y + p->last->TextBottom > 0) {
        first = p->first;
        break;
      }
  }
  XELRenderWordObject* cursor = en.SelectionEnd != nullptr ? en.SelectionStart : nullptr;
  const bool crop =
      fullRepaint && en.TextCrop && (!AutoScroll || en.ReadingMode == 1 || en.ReadingMode == 3 || en.ReadingMode == 4);
  const bool skin = ScrollSkin.Height() >= 1;
  const int top = rect.top(), bottom = rect.top() + rect.height();
  const int end = std::min(bottom, en.SurfaceHeight);

  // Row r's background and the span of the selected words on it.
  auto background = [&](std::uint8_t* row, int r) {
    if (skin)
      SkinRow(row, r + en.SkinOffset, ColorCorrectionScope == 1);
    else
      XELFillRow24(row, w, Solid(SurfaceCanvas->Brush.Color));
    while (cursor != nullptr && cursor->Line()->Y + cursor->Line()->TextBottom <= r) {
      if (cursor == en.SelectionEnd) {
        cursor = nullptr;
        break;
      }
      cursor = cursor->Next();
    }
    if (cursor == nullptr) return;
    int left = w, right = 0;
    for (XELRenderWordObject* s = cursor; s != nullptr; s = s->Next()) {
      const XELRenderLineObject* l = s->Line();
      if (l->Y + l->TextTop > r) break;
      if (l->Y + l->TextBottom > r) {
        left = std::min(left, s->X / f);
        right = std::max(right, (s->X + s->Width) / f);
      }
      if (s == en.SelectionEnd) break;
    }
    right = std::min(right, w);
    left = std::max(left, 0);
    if (left >= right) return;
    if (skin) {
      std::memcpy(row + 3 * left, ScrollSkin.ScanLine(Wrap(r + en.SkinOffset, ScrollSkin.Height())) + 3 * left,
                  static_cast<std::size_t>(3 * std::max(0, std::min(right, ScrollSkin.Width()) - left)));
      XELBlendRow24Half(row + 3 * left, right - left, SelectionColor);
      if (ColorCorrectionScope == 1) ApplyTable(row + 3 * left, 3 * (right - left), ColorTable);
    } else {
      XELFillRow24(row + 3 * left, right - left, SelectionColor);
    }
  };

  // The rows go in bands: each band's backgrounds and selection first, then
  // every line that meets it, word by word over the band's rows (a word's
  // mask rows are read in order, and the band stays in the cache), then the
  // finish of each row. Every pixel sees the same blends in the same order
  // as row by row. Rows are composed in place on a 24-bit target, otherwise
  // in the band's own rows, which are then copied there.
  std::uint8_t* rows[kBandRows];
  std::int32_t places[kBandRows];
  bool copied[kBandRows];
  int r = top;
  for (; r < end; r += kBandRows) {
    const int count = std::min(kBandRows, end - r);
    for (int k = 0; k < count; ++k) {
      std::int32_t j = d + r + k + RingOffset;
      if (j >= c) j -= c - d;
      places[k] = j;
      rows[k] = BandRow(canvas, e, j, k, copied[k]);
      background(rows[k], r + k);
    }
    for (XELRenderLineObject* l = first; l != nullptr && l->Y < r + count; l = l->Next()) {
      const int from = std::max({r, l->Y, l->Y + l->TextTop}), to = std::min(r + count, l->Y + l->TextBottom);
      if (from >= to) continue;
      if (crop && !IsPictureLine(*l) && (l->Y + l->TextTop < 0 || l->Y + l->TextBottom > en.WindowHeight)) continue;
      BlendLineWords(*l, rows + (from - r), from - l->Y - l->TextTop, to - from, phase);
    }
    while (first != nullptr && first->Y + first->TextBottom <= r + count - 1) first = first->Next();
    for (int k = 0; k < count; ++k) {
      FinishRow(target, rows[k]);
      if (copied[k]) PutRow(canvas, rows[k], w, e, places[k]);
    }
  }
  r = std::min(r, end);

  // "THE END" after the last line, on the reading surface only. It is drawn
  // where the rows went (through the ring, in one or two pieces) and clipped
  // to the rows just rendered and the view's columns, so that a strip
  // rendered after a shift does not draw the mark's antialiased edges twice.
  if (!endDue || target != 0 || r <= top) return;
  XELRenderLineObject* last = en.Paragraphs.last->last;
  if (last == nullptr) return;
  const int cx = w / 2;
  const int cy = last->Y + last->Height + en.WindowHeight / 2;
  const std::int32_t oldHeight = canvas.Font.Height;
  canvas.Font.Height = -64;
  static const XELWideString mark(u"THE END");
  std::int32_t mw = 0, mh = 0;
  XELCanvasTextSize(canvas, mark, mw, mh);
  if (cy - mh / 2 < r && cy + mh / 2 > top) {
    const vcl::TBrush oldBrush = canvas.Brush;
    canvas.Brush.Style = vcl::bsClear;
    // View rows below `split` land at d + row + ring, the others one ring height higher.
    const int split = std::clamp(c - d - RingOffset, top, r);
    const struct {
      int from, to, shift;
    } pieces[2] = {{top, split, d + RingOffset}, {split, r, d + RingOffset - (c - d)}};
    for (const auto& piece : pieces) {
      if (piece.from >= piece.to) continue;
      const QRect clip = QRect(e, piece.from + piece.shift, w, piece.to - piece.from).intersected(QRect(e, 0, w, c));
      XELCanvasTextOut(canvas, clip, cx + e - mw / 2, piece.shift + cy - mh / 2, mark);
    }
    canvas.Brush = oldBrush;
  }
  canvas.Font.Height = oldHeight;
}

void XELReadingView::RenderWaveRows(std::int32_t target, vcl::TCanvas& canvas, bool /*fullRepaint*/,
                                    std::int32_t yOffset, std::int32_t xOffset, const QRect& rect) {
  XELRenderParag& en = Engine;
  PrepareRows();
  const int w = en.WindowWidth, H = en.WindowHeight;
  const int O = en.WaveOffset, E = en.WaveExtraOffset;
  const bool skin = ScrollSkin.Height() >= 1;
  const int bottom = rect.top() + rect.height();
  const int limit = en.SurfaceHeight;
  const bool mirror = (target == 0 && MainMonitor == 1) || (target == 1 && SecondMonitor == 2);
  int y = rect.top();

  std::uint8_t* rows[kBandRows];
  bool copied[kBandRows];
  auto background = [&](int k, std::int32_t skinRow, bool correct) {
    rows[k] = BandRow(canvas, xOffset, y + k + yOffset, k, copied[k]);
    if (skin)
      SkinRow(rows[k], skinRow, correct);
    else
      XELFillRow24(rows[k], w, Solid(SurfaceCanvas->Brush.Color));
  };
  auto put = [&](int count) {
    for (int k = 0; k < count; ++k)
      if (copied[k]) PutRow(canvas, rows[k], w, xOffset, y + k + yOffset);
  };
  // The first wave line at or after s that reaches below row `at`.
  auto skip = [&](XELRenderScreenLineWave* s, XELRenderScreenLineWave* end, int at) {
    while (s != end && (s->Y == INT_MAX || s->Line == nullptr || s->Y + s->Line->TextBottom <= at)) s = s->next;
    return s;
  };
  // Rows from y up to `until` with the wave lines from s to end, in bands as
  // the scroll rows go; stops at the first row that no line reaches (s is
  // then `end`). skinShift: the skin row of row y is y + skinShift.
  auto textRows = [&](XELRenderScreenLineWave*& s, XELRenderScreenLineWave* end, int until, int skinShift) {
    while (y < until) {
      XELRenderScreenLineWave* const from = skip(s, end, y);
      int count = 0;
      for (s = from; count < kBandRows && y + count < until; ++count) {
        s = skip(s, end, y + count);
        if (s == end) break;
        background(count, y + count + skinShift, ColorCorrectionScope == 1);
      }
      for (XELRenderScreenLineWave* l = from; l != end && count > 0; l = l->next) {
        if (l->Y == INT_MAX || l->Line == nullptr) continue;
        XELRenderLineObject& line = *l->Line;
        const int textTop = l->Y + line.TextTop;
        if (textTop > y + count - 1) break;
        const int a = std::max(y, textTop), b = std::min(y + count, l->Y + line.TextBottom);
        if (a < b) BlendLineWords(line, rows + (a - y), a - textTop, b - a, 0);
      }
      for (int k = 0; k < count; ++k) FinishRow(target, rows[k]);
      put(count);
      y += count;
      if (s == end) return;
    }
  };
  // Rows from y up to `until` with no text.
  auto plainRows = [&](int until, int skinShift) {
    while (y < until) {
      const int count = std::min(kBandRows, until - y);
      for (int k = 0; k < count; ++k) {
        background(k, y + k + skinShift, ColorCorrectionScope != 0);
        if (mirror) XELMirrorRow24(rows[k], w);
      }
      put(count);
      y += count;
    }
  };

  // Above the wave: the next page, from the current wave line on.
  XELRenderScreenLineWave* s = en.WaveLines.current;
  const int above = std::min({bottom, O, limit});
  textRows(s, nullptr, above, en.SkinOffset + H - O - E);
  plainRows(above, en.SkinOffset + H - O - E);
  // From the wave down: the current page, the wave lines before the current one.
  XELRenderScreenLineWave* t = en.WaveLines.first;
  const int below = std::min(bottom, limit);
  textRows(t, en.WaveLines.current, below, en.SkinOffset - O);
  plainRows(below, en.SkinOffset - O);
  // The wave line: two rows in the text colour just above the wave.
  if (H < 1) return;
  for (int k = 2; k >= 1; --k) {
    y = Wrap(O - k, H);
    if (y >= limit) continue;
    rows[0] = BandRow(canvas, xOffset, y + yOffset, 0, copied[0]);
    XELFillRow24(rows[0], w, Solid(SurfaceCanvas->Font.Color));
    put(1);
  }
}

void XELReadingView::RenderWordImageNow(XELRenderWordObject& word) {
  XELRenderParag& en = Engine;
  if (&word == en.RenderWord) {
    // Finish the word the time-sliced renderer is drawing.
    for (int guard = 0; !word.ImageReady && guard < 1000000; ++guard)
      if (!RenderPendingWords || RenderPendingWords(0)) break;
    en.RenderLine = nullptr;
    en.RenderWord = nullptr;
    en.RenderState = 0;
    return;
  }
  en.RenderLine = nullptr;
  en.RenderWord = nullptr;
  en.RenderState = 0;
  XELRenderLineObject* line = word.Line();
  if (word.PictureIndex >= 0) {
    if (line == nullptr || line->LineMatrix.Height >= 1 || line->PictureWidth < 1 || line->PictureHeight < 1) return;
    const int pw = line->PictureWidth, ph = line->PictureHeight;
    line->LineImage = std::make_unique<vcl::TBitmap>();
    vcl::TBitmap& bitmap = *line->LineImage;
    if (LoadBookImage) LoadBookImage(bitmap, ph, pw, word.PictureIndex);
    if (bitmap.Width() != pw || bitmap.Height() != ph || bitmap.BitsPerPixel() != 24) {
      // A picture that cannot be shown: a crossed black box with what is known of it.
      bitmap.SetPixelFormat(vcl::pf24bit);
      bitmap.SetSize(pw, ph);
      vcl::TCanvas& cv = bitmap.Canvas();
      cv.Brush.Style = vcl::bsSolid;
      cv.Brush.Color = vcl::clBlack;
      cv.FillRect(QRect(0, 0, pw, ph));
      cv.Pen.Color = vcl::clRed;
      cv.Pen.Width = 3;
      cv.MoveTo(0, 0);
      cv.LineTo(pw, ph);
      cv.MoveTo(pw, 0);
      cv.LineTo(0, ph);
      std::u16string name, kind;
      std::int32_t sw = 0, sh = 0;
      if (PictureInfo && PictureInfo(word.PictureIndex, name, kind, sw, sh)) {
        cv.Font.Color = vcl::clWhite;
        cv.Brush.Style = vcl::bsClear;
        const std::string size = std::to_string(sw) + "x" + std::to_string(sh) + "=";
        const XELWideString first(std::u16string(size.begin(), size.end()) + kind);
        const QRect all(0, 0, pw, ph);
        XELCanvasTextOut(cv, all, 0, 0, first);
        XELCanvasTextOut(cv, all, 0, XELCanvasTextHeight(cv, XELWideString(u"0")), XELWideString(name));
      }
    }
    line->LineMatrix.Free();
    XELMatrix::FromBitmap(line->LineMatrix, bitmap);
    return;
  }
  if (word.ImageReady) return;
  // The time-sliced renderer's steps for this one word, without a deadline;
  // an idle renderer (nothing else pending, say for a line above a window
  // shorter than one line) draws it too, and is idle again afterwards.
  const bool idle = en.RendererIdle;
  en.RendererIdle = false;
  en.RenderLine = line;
  en.RenderWord = &word;
  en.RenderState = 2;
  en.RenderStep = 0;
  for (int guard = 0; !word.ImageReady && guard < 1000000; ++guard)
    if (!RenderPendingWords || RenderPendingWords(0)) break;
  en.RendererIdle = idle;
  en.RenderLine = nullptr;
  en.RenderWord = nullptr;
  en.RenderState = 0;
}
