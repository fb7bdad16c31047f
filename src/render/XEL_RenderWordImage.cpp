// Drawing the coverage images of the laid-out words, in time slices.
//
// The reading loop hands the renderer the time left before the next frame.
// Each call does one step of a resumable state machine; the drawing steps
// loop over rows or characters and stop as soon as the counter passes the
// deadline, keeping their place in the engine's renderer cursor. The first
// pass of a loop always runs, so a call whose deadline has already passed
// still makes progress.
#include <algorithm>

#include "XEL_CanvasText.h"
#include "XEL_RenderParag.h"
#include "win_sync.h"

namespace {

enum State : std::int32_t {
  kStart = 0,
  kSearch = 1,
  kPrepare = 2,
  kClear = 3,
  kDraw = 4,
  kGray = 5,
  kSize = 6,
  kCopy = 7,
  kFilter = 8,
  kSizeCopies = 9,
  kCopyDirect = 10,
  kShifted2 = 11,
  kShifted3 = 12,
  kShifted4 = 13,
};

bool NeedsImage(const XELRenderWordObject* w) {
  return !w->ImageReady && w->PictureIndex < 0;
}

int FloorMod(std::int32_t v, std::int32_t f) {
  return ((v % f) + f) % f;
}

// Which shifted copies (1, 2, 3 oversampled rows down) the DirectDraw
// techniques get, by oversampling and super-scroll level.
bool CopyWanted(std::int32_t f, std::int32_t level, int copy) {
  switch (f) {
    case 2:
      return copy == 1 && level >= 1;
    case 3:
      return copy <= 2 && level >= 2;
    case 4:
      return copy == 2 ? level >= 1 : level >= 3;
    default:
      return false;
  }
}

// The loop context of one call: the deadline and whether the current loop
// has had its first (always allowed) pass.
struct XELRenderSlice {
  XELRenderParag& engine;
  std::uint64_t deadline;
  bool firstPass = true;

  // Starts a new loop: its first pass runs whatever the counter says.
  void NewLoop() { firstPass = true; }
  // True when the loop must stop before its next pass.
  bool Expired() {
    if (firstPass) {
      firstPass = false;
      return false;
    }
    if (deadline == 0) return false;
    const std::int64_t now = engine.Counter != nullptr ? engine.Counter() : win::QueryPerformanceCounter();
    return static_cast<std::uint64_t>(now) >= deadline;
  }
};

// Makes the first word of the line that needs an image current; true when
// there is one.
bool SearchLine(XELRenderParag& e, XELRenderLineObject* line) {
  if (line->ReadyWords == line->count) return false;
  for (XELRenderWordObject* w = line->first; w != nullptr; w = w->next)
    if (NeedsImage(w)) {
      e.RenderWord = w;
      e.RenderLine = line;
      e.RenderState = kPrepare;
      return true;
    }
  return false;
}

XELRenderLineObject* FirstLine(XELRenderParag& e) {
  for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
    if (p->first != nullptr) return p->first;
  return nullptr;
}

bool Idle(XELRenderParag& e) {
  e.RendererIdle = true;
  e.RenderState = kStart;
  e.RenderStep = 0;
  e.RenderLine = nullptr;
  e.RenderWord = nullptr;
  return true;
}

// State 1: the search for the next word that needs an image, nearest to
// what is shown first. Returns true when the renderer is idle; otherwise
// the state says whether a word was found (2) or the deadline stopped it.
bool Search(XELRenderParag& e, XELRenderSlice& slice) {
  const std::int32_t H = e.WindowHeight;
  XELRenderScreenLine* top = e.ScreenLines.first;
  XELRenderScreenLine* bottom = e.ScreenLines.last;
  // A restart from stage 0 at most once per call: a chain without lines
  // could otherwise send the search round for ever.
  bool restarted = false;
  for (;;) {
    switch (e.RenderStep) {
      case 0: {
        if (e.RenderWord != nullptr) {
          XELRenderWordObject* w = e.RenderWord->next;
          if (w != nullptr && NeedsImage(w)) {
            e.RenderWord = w;
            e.RenderState = kPrepare;
            return false;
          }
        }
        e.RenderWord = nullptr;
        e.RenderLine = nullptr;
        if (top == nullptr) {
          if (e.Paragraphs.first == nullptr) return Idle(e);
          e.RenderLine = FirstLine(e);
          e.RenderStep = 5;
        } else {
          e.RenderStep = 1;
        }
        break;
      }
      case 1:
        for (XELRenderLineObject* l = bottom->Line; l != nullptr && l->Y <= 2 * H; l = l->Next())
          if (SearchLine(e, l)) return false;
        e.RenderStep = 2;
        break;
      case 2:
        if (top != nullptr)
          for (XELRenderLineObject* l = top->Line; l != nullptr && l->Y + l->TextBottom >= -H; l = l->Prev())
            if (SearchLine(e, l)) return false;
        if (bottom != nullptr) {
          e.RenderLine = bottom->Line;
          e.RenderStep = 3;
        } else if (e.Paragraphs.first != nullptr) {
          e.RenderLine = FirstLine(e);
          e.RenderStep = 5;
        } else {
          e.RenderStep = 0;
        }
        break;
      case 3:
        slice.NewLoop();
        while (e.RenderLine != nullptr) {
          if (slice.Expired()) return false;
          if (e.RenderLine->Y >= e.LayoutBottom) break;
          if (SearchLine(e, e.RenderLine)) return false;
          e.RenderLine = e.RenderLine->Next();
        }
        e.RenderLine = top != nullptr ? top->Line : nullptr;
        e.RenderStep = 4;
        break;
      case 4:
        slice.NewLoop();
        while (e.RenderLine != nullptr) {
          if (slice.Expired()) return false;
          if (e.RenderLine->Y < e.LayoutTop) break;
          if (SearchLine(e, e.RenderLine)) return false;
          e.RenderLine = e.RenderLine->Prev();
        }
        e.RenderLine = FirstLine(e);
        e.RenderStep = 5;
        break;
      case 5: {
        if (e.RenderLine == nullptr) {
          if (e.Paragraphs.first == nullptr || restarted) return Idle(e);
          e.RenderLine = FirstLine(e);
          if (e.RenderLine == nullptr) return Idle(e);
        }
        slice.NewLoop();
        for (XELRenderLineObject* l = e.RenderLine; l != nullptr;) {
          XELRenderParagObject* p = l->Paragraph();
          if (p->ReadyLines == p->count) {
            // The whole paragraph is drawn: on to the next one with lines.
            XELRenderParagObject* q = p->next;
            while (q != nullptr && q->first == nullptr) q = q->next;
            l = q != nullptr ? q->first : nullptr;
            continue;
          }
          if (slice.Expired()) {
            e.RenderLine = l;
            return false;
          }
          if (l->Y >= e.LayoutTop && l->Y < e.LayoutBottom && SearchLine(e, l)) return false;
          l = l->Next();
        }
        return Idle(e);
      }
      default:
        e.RenderStep = 0;
        if (restarted) return false;
        restarted = true;
        break;
    }
  }
}

// State 2: the image's geometry from the word's place and width.
void Prepare(XELRenderParag& e) {
  XELRenderWordObject* word = e.RenderWord;
  XELRenderLineObject* line = e.RenderLine;
  const std::int32_t f = e.Oversampling;
  std::int32_t R = (line->TextBottom - line->TextTop) * f;
  R = std::clamp(R, 0, e.GlyphBitmap.Height());
  const std::int32_t p0 = FloorMod(word->X, f);
  std::int32_t w = word->Width;
  if (!word->Styles.empty() && word->Text.Length() > 0 && (word->Styles.back() & XELStyleItalic) != 0) w += R * f / 3;
  w -= std::min(e.Kerning, 0);
  const std::int32_t q = f - FloorMod(word->X + w, f);
  word->PixelX = (word->X - p0) / f;
  std::int32_t W = w + p0 + q;
  // Never wider than the work bitmap (whole output pixels only).
  W = std::clamp(W, 0, e.GlyphBitmap.Width() / f * f);
  e.RenderImageWidth = W;
  e.RenderImageRows = R;
  e.RenderPen = e.RightToLeft ? std::min(e.Kerning, 0) + W : p0;

  // The glyph canvas draws in the text font, white on black, without the
  // toolkit's smoothing when the program oversamples itself.
  vcl::TCanvas& canvas = e.GlyphBitmap.Canvas();
  if (auto* m = dynamic_cast<XELCanvasMeasure*>(e.Measure)) {
    vcl::TFont font = m->Canvas().Font;
    font.Style = 0;
    font.Color = vcl::clWhite;
    if (f > 1) font.Antialiased = false;
    if (!(canvas.Font == font)) canvas.Font = font;
  }
  canvas.Font.Style = 0;
  canvas.Font.Color = vcl::clWhite;
  canvas.Brush.Style = vcl::bsClear;
  e.RenderState = kClear;
  e.RenderStep = 0;
}

std::int32_t Advance(XELRenderParag& e, char16_t c) {
  if (e.Proportional) return c == u' ' ? e.SpaceWidth : e.Measure->CharWidth(c);
  return std::max(e.Measure->CharWidth(c), e.WidestChar);
}

// Styles the glyph canvas and the measure for one character.
void StyleFor(XELRenderParag& e, vcl::TCanvas& canvas, const XELRenderWordObject& w, std::int32_t i) {
  const char16_t c = w.Text[i];
  const std::uint8_t style =
      c == u' ' ? 0 : (i < static_cast<std::int32_t>(w.Styles.size()) ? w.Styles[static_cast<std::size_t>(i)] : 0);
  const std::int32_t link = c == u' ' ? -1 : w.LinkValue;
  XELCanvasSetFontStyle(canvas, style, link);
  e.Measure->SetStyle(style, link);
}

void Plain(XELRenderParag& e, vcl::TCanvas& canvas) {
  XELCanvasSetFontStyle(canvas, 0, -1);
  e.Measure->SetStyle(0, -1);
}

// State 4, one pass: draws the character at the step (a run of digits as a
// whole when right to left); returns the step after it.
std::int32_t DrawCharacter(XELRenderParag& e, const XELRenderWordObject& w, std::int32_t i) {
  vcl::TCanvas& canvas = e.GlyphBitmap.Canvas();
  const std::int32_t f = e.Oversampling;
  const std::int32_t n = w.Text.Length();
  auto isDigit = [&](std::int32_t k) { return w.Text[k] >= u'0' && w.Text[k] <= u'9'; };
  auto draw = [&](std::int32_t k) {
    const char16_t c = w.Text[k];
    canvas.TextOut(e.RenderPen, 2 * f, std::u16string_view(&c, 1));
  };
  if (!e.RightToLeft) {
    StyleFor(e, canvas, w, i);
    draw(i);
    e.RenderPen += std::max(Advance(e, w.Text[i]) + e.Kerning, 1);
    Plain(e, canvas);
    return i + 1;
  }
  if (!isDigit(i)) {
    StyleFor(e, canvas, w, i);
    e.RenderPen -= std::max(Advance(e, w.Text[i]) + e.Kerning, 1);
    draw(i);
    Plain(e, canvas);
    return i + 1;
  }
  // Numbers keep their left-to-right order: the run is drawn from its last
  // digit leftwards.
  std::int32_t end = i;
  while (end < n && isDigit(end)) ++end;
  for (std::int32_t k = end - 1; k >= i; --k) {
    StyleFor(e, canvas, w, k);
    e.RenderPen -= std::max(Advance(e, w.Text[k]) + e.Kerning, 1);
    draw(k);
    Plain(e, canvas);
  }
  return end;
}

void SizeImage(XELMatrix& m, std::int32_t rows, std::int32_t width) {
  XELMatrix::XELMatrixSized(m, kXELByte, rows, width);
  m.Clear();
}

void Finish(XELRenderParag& e) {
  XELRenderWordObject* w = e.RenderWord;
  w->ImageValid[0] = true;
  if (e.DirectDrawLevel >= 1)
    for (int copy = 1; copy <= 3; ++copy)
      if (CopyWanted(e.Oversampling, e.SuperScroll, copy)) w->ImageValid[copy] = true;
  if (!w->ImageReady) {
    w->ImageReady = true;
    XELRenderLineObject* line = w->Line();
    if (++line->ReadyWords == line->count)
      if (XELRenderParagObject* p = line->Paragraph()) ++p->ReadyLines;
  }
  e.RenderState = kStart;
  e.RenderStep = 0;
}

// The image row of the word's matrix, when the matrix has rows.
std::uint8_t* ImageRow(XELMatrix& m, std::int32_t r) {
  return m.Rows != nullptr && r < m.Height ? m.Rows[r] : nullptr;
}

}  // namespace

bool XELRenderParag::RenderPendingWords(std::uint64_t deadline) {
  XELRenderSlice slice{*this, deadline};
  if (RendererIdle) return true;
  const std::int32_t f = std::clamp(Oversampling, 1, 4);
  // A cursor left without its word (freed, or never set) searches anew.
  if (RenderState >= kPrepare && RenderState <= kShifted4 && (RenderWord == nullptr || RenderLine == nullptr)) {
    RenderState = kStart;
    RenderStep = 0;
  }
  std::uint32_t* sums = reinterpret_cast<std::uint32_t*>(Accumulator.data());
  const auto glyphRow = [this](std::int32_t i) { return GlyphBitmap.ScanLine(i); };

  switch (RenderState) {
    case kStart:
      RenderState = kSearch;
      RenderStep = 0;
      [[fallthrough]];
    case kSearch:
      return Search(*this, slice);

    case kPrepare:
      Prepare(*this);
      return false;

    case kClear:
      for (; RenderStep < RenderImageRows; ++RenderStep) {
        if (slice.Expired()) return false;
        std::fill_n(glyphRow(RenderStep), static_cast<std::size_t>(RenderImageWidth) * 3, std::uint8_t{0});
      }
      RenderState = kDraw;
      RenderStep = 0;
      return false;

    case kDraw:
      while (RenderStep < RenderWord->Text.Length()) {
        if (slice.Expired()) return false;
        RenderStep = DrawCharacter(*this, *RenderWord, RenderStep);
      }
      RenderState = kGray;
      RenderStep = 0;
      return false;

    case kGray:
      for (; RenderStep < RenderImageRows; ++RenderStep) {
        if (slice.Expired()) return false;
        XELRgbRowToGray(glyphRow(RenderStep), RenderImageWidth, GrayTable);
      }
      RenderRowLength = RenderImageWidth * 4;
      RenderSampleRows = RenderImageRows;
      RenderImageWidth /= f;
      RenderImageRows /= f;
      RenderState = DirectDrawLevel < 1 ? kSize : kSizeCopies;
      RenderStep = 0;
      return false;

    case kSize:
      SizeImage(RenderWord->Images[0], RenderImageRows, RenderImageWidth);
      RenderState = f == 1 ? kCopy : kFilter;
      RenderStep = 0;
      return false;

    case kCopy:
    case kCopyDirect:
      for (; RenderStep < RenderImageRows; ++RenderStep) {
        if (slice.Expired()) return false;
        if (std::uint8_t* out = ImageRow(RenderWord->Images[0], RenderStep))
          std::copy_n(glyphRow(RenderStep), RenderImageWidth, out);
      }
      Finish(*this);
      return false;

    case kFilter:
      for (; RenderStep < RenderImageRows; ++RenderStep) {
        if (slice.Expired()) return false;
        std::fill_n(sums, RenderImageWidth, 0u);
        int m = 0;
        for (std::int32_t i = RenderStep * f; i < RenderStep * f + f && i < RenderSampleRows; ++i, ++m)
          XELAddByteSums(glyphRow(i), sums, RenderImageWidth, f);
        if (std::uint8_t* out = ImageRow(RenderWord->Images[0], RenderStep); out != nullptr && m > 0)
          XELDivideByteSums(sums, out, RenderImageWidth, m, f);
      }
      Finish(*this);
      return false;

    case kSizeCopies: {
      SizeImage(RenderWord->Images[0], RenderImageRows, RenderImageWidth);
      for (int copy = 1; copy <= 3; ++copy)
        if (CopyWanted(f, SuperScroll, copy)) SizeImage(RenderWord->Images[copy], RenderImageRows, RenderImageWidth);
      RenderState = f == 1 ? kCopyDirect : kShifted2 + (f - 2);
      RenderStep = 0;
      return false;
    }

    case kShifted2:
    case kShifted3:
    case kShifted4: {
      const std::int32_t a = std::max(AntiFlicker, 0);
      const std::int32_t n = RenderImageWidth;
      for (; RenderStep < RenderImageRows; ++RenderStep) {
        if (slice.Expired()) return false;
        // The main image's window of oversampled rows, then the same window
        // moved down one row at a time for the shifted copies.
        const std::int32_t from = RenderStep * f - a;
        const std::int32_t to = RenderStep * f + f + a - 1;
        std::fill_n(sums, n, 0u);
        int m = 0;
        for (std::int32_t i = std::max(from, 0); i <= to && i < RenderSampleRows; ++i, ++m)
          XELAddByteSums(glyphRow(i), sums, n, f);
        if (std::uint8_t* out = ImageRow(RenderWord->Images[0], RenderStep); out != nullptr && m > 0)
          XELDivideByteSums(sums, out, n, m, f);
        for (int copy = 1; copy <= 3; ++copy) {
          const std::int32_t drop = from + copy - 1, add = to + copy;
          if (drop >= 0 && drop < RenderSampleRows) {
            XELSubtractByteSums(glyphRow(drop), sums, n, f);
            --m;
          }
          if (add >= 0 && add < RenderSampleRows) {
            XELAddByteSums(glyphRow(add), sums, n, f);
            ++m;
          }
          if (!CopyWanted(f, SuperScroll, copy)) continue;
          if (std::uint8_t* out = ImageRow(RenderWord->Images[copy], RenderStep); out != nullptr && m > 0)
            XELDivideByteSums(sums, out, n, m, f);
        }
      }
      Finish(*this);
      return false;
    }

    default:
      RendererIdle = true;
      return true;
  }
}
