/*
 * Draws the book page, its skin pictures and their previews on 24-bit bitmaps, three bytes a
 * pixel. XELComposeFrame builds a page in layers: background, selection, then the words of the
 * screen lines, blended through the view's one-row buffer, and mirrors the result if asked. Skin
 * pictures are stretched, tiled or replaced by a red cross according to their load state.
 * XELSkinScaler scales through a thread pool: Request hands a copy of the picture to a worker
 * task, Scale fills a result task for the main group, and Result takes the bitmap out of it.
 */
#include "XEL_Frame.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "XEL_Image.h"
#include "XEL_Matrix.h"
#include "XEL_ScaleTask.h"
#include "XEL_SpeedControl.h"

// --- Colour correction ------------------------------------------------------

bool XELBuildColorCorrectionTable(std::int32_t b, std::int32_t c, std::uint8_t* table, double g,
                                  XELColorCorrectionMemo& memo) {
  // memo describes what table holds, so the two have to be kept together. False means the table
  // was left alone, either because the values are the same or because they are refused, and a
  // refusal leaves memo unchanged too.
  if (memo.built && b == memo.brightness && c == memo.contrast && g == memo.gamma) return false;
  // A NaN gamma fails both comparisons and is refused.
  if (b < -100 || b > 100 || c < -100 || c > 100 || !(g >= 0.25 && g <= 4.0)) return false;
  memo.built = true;
  memo.brightness = b;
  memo.contrast = c;
  memo.gamma = g;
  // lo and hi are the values that 0 and 255 are mapped to before gamma. Brightness raises lo or
  // lowers hi, and contrast spreads or narrows both: b 20 and c 10 give 10 and 265.
  double lo = 0, hi = 255;
  if (b > 0) lo = b;
  if (b < 0) hi = 255.0 + b;
  lo -= c;
  hi += c;
  // Ends that have crossed would invert the table. With b 100 and c -100 they are 200 and 155, and
  // both become 177.5, which makes the table flat.
  if (lo > hi) lo = hi = (lo + hi) / 2;
  for (int i = 0; i < 256; ++i) {
    const double v = lo + i / 255.0 * (hi - lo);
    // The limit also keeps negative values from pow, which gives NaN for them with a fractional
    // exponent. With gamma 2 a v of 63.75 becomes 127.5 and is stored as 128.
    const double t = v >= 0.001 ? 255.0 * std::pow(v / 255.0, 1.0 / g) : 0.0;
    table[i] = static_cast<std::uint8_t>(std::clamp(std::floor(t + 0.5), 0.0, 255.0));
  }
  return true;
}

// Fifty steps double the gamma: position 50 gives 2 and -50 gives 0.5, so -100 to 100 spans the
// 0.25 to 4 that the table accepts. The result is rounded to three decimals.
double XELGammaFromTrackBar(std::int32_t position) {
  return std::floor(std::pow(2.0, position * 0.02) * 1000.0 + 0.5) * 0.001;
}

std::int32_t XELGammaTrackBarPosition(double gamma) {
  return static_cast<std::int32_t>(std::log2(gamma) * 50.0);
}

// --- Frame composition ------------------------------------------------------

namespace {

struct LineBox {
  const XELRenderScreenLine* screen;
  std::int32_t top;     // on the surface
  std::int32_t height;  // bottom minus top
  std::int32_t left;    // the column's left
};

LineBox BoxOf(const XELRenderScreenLine& s) {
  const XELRenderLineObject& l = *s.Line;
  return {&s, s.ColumnY, l.TextBottom - l.TextTop, s.ColumnLeft};
}

std::int32_t LineTop(const XELRenderLineObject& l) {
  return l.Y + l.TextTop;
}

// How far the selection reaches below the first line and above the last:
// the line's height, or less when the neighbouring line starts closer.
std::int32_t Below(const LineBox& box) {
  const XELRenderLineObject& l = *box.screen->Line;
  const XELRenderLineObject* next = l.Next();
  // With a height of 30 and the next line starting 24 further down, h is 24, and the area between
  // the two end lines starts at top + 24.
  const std::int32_t h = next != nullptr ? std::min(box.height, LineTop(*next) - LineTop(l)) : box.height;
  return box.top + h;
}

std::int32_t Above(const LineBox& box) {
  const XELRenderLineObject& l = *box.screen->Line;
  const XELRenderLineObject* prev = l.Prev();
  const std::int32_t h = prev != nullptr ? std::min(box.height, LineTop(l) - LineTop(*prev)) : box.height;
  return box.top + box.height - h;
}

void AddRect(std::vector<QRect>& out, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  // Empty and reversed areas are dropped here, so callers needn't test: between two adjacent lines
  // Below and Above can meet and leave no area.
  if (right > left && bottom > top) out.emplace_back(left, top, right - left, bottom - top);
}

void FillRect24(vcl::TBitmap& bitmap, const QRect& r, vcl::TColor colour) {
  const QRect clipped = r.intersected(QRect(0, 0, bitmap.Width(), bitmap.Height()));
  if (clipped.isEmpty()) return;
  for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    XELFillRow24(bitmap.ScanLine(y) + 3 * clipped.left(), clipped.width(), colour);
}

}  // namespace

std::vector<QRect> XELBookSelectionRects(const XELRenderParag& e) {
  std::vector<QRect> out;
  if (e.SelectionStart == nullptr || e.SelectionEnd == nullptr) return out;
  const XELRenderLineObject* first = e.SelectionStart->Line();
  const XELRenderLineObject* last = e.SelectionEnd->Line();
  if (first == nullptr || last == nullptr || first->ScreenLine == nullptr || last->ScreenLine == nullptr) return out;
  const XELRenderScreenLine& s1 = *first->ScreenLine;
  const XELRenderScreenLine& s2 = *last->ScreenLine;
  if (s1.Column == nullptr || s2.Column == nullptr) return out;
  // Word positions are in oversampled units, so they are divided by the factor: X 403 at 4 gives
  // 100. The max keeps a factor of 0 from dividing.
  const std::int32_t f = std::max(e.Oversampling, 1);
  const std::int32_t textWidth = e.Skin.ScaledTextWidthValue;
  const std::int32_t start = std::max(e.SelectionStart->X / f, 0);
  const std::int32_t end = std::min((e.SelectionEnd->X + e.SelectionEnd->Width) / f, textWidth);
  const LineBox a = BoxOf(s1), b = BoxOf(s2);
  if (first == last) {
    AddRect(out, a.left + start, a.top, a.left + end, a.top + a.height);
    return out;
  }
  AddRect(out, a.left + start, a.top, a.left + textWidth, a.top + a.height);
  AddRect(out, b.left, b.top, b.left + end, b.top + b.height);
  if (s1.Column == s2.Column) {
    AddRect(out, a.left, Below(a), a.left + textWidth, Above(b));
    return out;
  }
  const XELSkinColumnObject* c1 = s1.Column;
  const XELSkinColumnObject* c2 = s2.Column;
  // Across columns the rest of the first one below line a is filled, then the last one from its
  // top to line b, and columns between them over their full height.
  AddRect(out, c1->ScaledLeftValue, Below(a), c1->ScaledLeftValue + textWidth,
          c1->ScaledTopValue + c1->ScaledHeightValue);
  AddRect(out, c2->ScaledLeftValue, c2->ScaledTopValue, c2->ScaledLeftValue + textWidth, Above(b));
  for (const XELSkinColumnObject* c = c1->next; c != nullptr && c != c2; c = c->next)
    AddRect(out, c->ScaledLeftValue, c->ScaledTopValue, c->ScaledLeftValue + textWidth,
            c->ScaledTopValue + c->ScaledHeightValue);
  return out;
}

namespace {

// Blends one row of a line's words (or copies its picture's row) into the
// row buffer of `bufferWidth` pixels.
void BlendWords(XELRenderLineObject& line, std::uint8_t* row, std::int32_t i, std::int32_t bufferWidth,
                std::int32_t textWidth, const std::function<void(XELRenderWordObject&)>& renderWord) {
  for (XELRenderWordObject* word = line.first; word != nullptr; word = word->next) {
    if (word->PictureIndex >= 0) {
      // A picture is rendered when a row of its line is asked for and LineMatrix has no rows yet;
      // if it still has none afterwards, the test of i below skips it.
      if (line.LineMatrix.Height < 1 && renderWord) renderWord(*word);
      if (line.PictureWidth < 1 || line.PictureHeight < 1 || i >= line.LineMatrix.Height) continue;
      // The picture is centred in the text width: 400 pixels in 600 start at 100. A wider one
      // starts at 0, and n cuts it at the buffer's edge.
      const std::int32_t col = line.PictureWidth < textWidth ? (textWidth - line.PictureWidth) / 2 : 0;
      const std::int32_t n = std::min({line.PictureWidth, bufferWidth - col, line.LineMatrix.Width});
      if (n > 0) std::memcpy(row + 3 * col, line.LineMatrix.Row(i), static_cast<std::size_t>(3 * n));
      continue;
    }
    if (!word->ImageReady && renderWord) renderWord(*word);
    XELMatrix& image = word->Images[0];
    if (i < 0 || i >= image.Height || image.Rows == nullptr) continue;
    // A word hanging over the left edge loses its first columns: PixelX -3 gives x0 0 and starts
    // reading the image at column 3. On the right the buffer's last pixel is left out.
    const std::int32_t x0 = std::max(word->PixelX, 0);
    const std::int32_t x1 = std::min(word->PixelX + image.Width, bufferWidth - 1);
    if (x0 < x1) XELBlendRow24Masked(row, bufferWidth, x0, image.Row(i) + (x0 - word->PixelX), x1 - x0, word->Color);
  }
}

}  // namespace

void XELComposeFrame(XELRenderParag& e, vcl::TBitmap& background, vcl::TBitmap& frame, const XELFrameSettings& settings,
                     const std::function<void(XELRenderWordObject&)>& renderWord) {
  if (frame.BitsPerPixel() != 24) frame.SetPixelFormat(vcl::pf24bit);
  const std::int32_t W = frame.Width(), H = frame.Height();
  if (W < 1 || H < 1) return;

  // The background, as far as it reaches; the rest of the frame stays black.
  const std::int32_t bw = background.BitsPerPixel() == 24 ? std::min(background.Width(), W) : 0;
  const std::int32_t bh = std::min(background.Height(), H);
  for (std::int32_t y = 0; y < H; ++y) {
    std::uint8_t* row = frame.ScanLine(y);
    if (y < bh && bw > 0) std::memcpy(row, background.ScanLine(y), static_cast<std::size_t>(3 * bw));
    if (y >= bh || bw < W) {
      const std::int32_t from = y < bh ? bw : 0;
      std::memset(row + 3 * from, 0, static_cast<std::size_t>(3 * (W - from)));
    }
  }
  const bool correct = settings.correctionScope != 0 && settings.table != nullptr;
  // Scope 1 corrects the background before selection and text are drawn, which keep their own
  // colours; scope 2 waits for the finished frame.
  if (correct && settings.correctionScope == 1) XELBitmapApplyTable(frame, settings.table);

  for (const QRect& r : XELBookSelectionRects(e)) FillRect24(frame, r, settings.selectionColor);

  // The row buffer is the view's: at least one pixel wider than the layout.
  const std::int32_t need = e.WindowWidth + 1;
  // The view keeps the buffer between frames. It grows when needed and isn't made narrower:
  // WindowWidth 800 needs 801 pixels.
  if (e.LineBitmap.Width() < need || e.LineBitmap.Height() < 1 || e.LineBitmap.BitsPerPixel() != 24) {
    e.LineBitmap.SetPixelFormat(vcl::pf24bit);
    e.LineBitmap.SetSize(std::max(need, e.LineBitmap.Width()), 1);
  }
  const std::int32_t bufferWidth = e.LineBitmap.Width();
  const std::int32_t textWidth = e.Skin.ScaledTextWidthValue;
  for (XELRenderScreenLine* s = e.ScreenLines.first; s != nullptr; s = s->next) {
    if (s->Line == nullptr || s->ColumnY < 0 || s->ColumnLeft < 0) continue;
    XELRenderLineObject& line = *s->Line;
    const std::int32_t w = std::min(W - s->ColumnLeft, bufferWidth);
    if (w <= 0) continue;
    for (std::int32_t i = 0; i < line.TextBottom - line.TextTop; ++i) {
      const std::int32_t y = s->ColumnY + i;
      if (y < 0 || y >= H) continue;
      // Drawing a word may resize the buffer: take its row each time.
      std::uint8_t* target = frame.ScanLine(y) + 3 * s->ColumnLeft;
      // Words count x from the column's left, so the frame's pixels from there on are copied to
      // the buffer's start, blended and copied back. w limits both copies to the frame's row and
      // the buffer.
      std::memcpy(e.LineBitmap.ScanLine(0), target, static_cast<std::size_t>(3 * w));
      BlendWords(line, e.LineBitmap.ScanLine(0), i, bufferWidth, textWidth, renderWord);
      std::memcpy(target, e.LineBitmap.ScanLine(0), static_cast<std::size_t>(3 * w));
    }
  }

  if (settings.mirror)
    for (std::int32_t y = H - 1; y >= 0; --y) XELMirrorRow24(frame.ScanLine(y), W);
  if (correct && settings.correctionScope == 2) XELBitmapApplyTable(frame, settings.table);
}

// --- Skin backgrounds and previews -----------------------------------------

namespace {

bool Usable(const vcl::TBitmap& picture) {
  return picture.Width() >= 1 && picture.Height() >= 1;
}

void Make24(vcl::TBitmap& bitmap) {
  if (bitmap.BitsPerPixel() != 24) bitmap.SetPixelFormat(vcl::pf24bit);
}

}  // namespace

void XELDrawNoSkin(vcl::TBitmap& target) {
  Make24(target);
  const int w = target.Width(), h = target.Height();
  if (w < 1 || h < 1) return;
  target.Image().fill(Qt::black);
  QPainter p(&target.Image());
  p.setPen(QPen(QColor(255, 0, 0), 3));
  p.drawLine(0, 0, w - 1, h - 1);
  p.drawLine(w - 1, 0, 0, h - 1);
}

void XELDrawPlainPage(vcl::TBitmap& target, vcl::TColor colour) {
  Make24(target);
  if (target.Width() < 1 || target.Height() < 1) return;
  target.Image().fill(vcl::ToQColor(colour));
}

void XELTileSkinPicture(vcl::TBitmap& target, const vcl::TBitmap& picture) {
  Make24(target);
  // Besides an empty target this refuses a picture without pixels, whose size of 0 would keep the
  // loops below from ever advancing.
  if (!Usable(picture) || target.Width() < 1 || target.Height() < 1) return;
  QPainter p(&target.Image());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (int y = 0; y < target.Height(); y += picture.Height())
    for (int x = 0; x < target.Width(); x += picture.Width()) p.drawImage(QPoint(x, y), picture.Image());
}

void XELStretchSkinPicture(vcl::TBitmap& target, const vcl::TBitmap& picture) {
  Make24(target);
  if (!Usable(picture) || target.Width() < 1 || target.Height() < 1) return;
  QPainter p(&target.Image());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRect(0, 0, target.Width(), target.Height()), picture.Image());
}

// kSkinError still draws a picture if there is one, tiled at its own size; without a usable
// picture the cross stands in whatever the state.
void XELDrawSkinBackground(vcl::TBitmap& target, std::int32_t state, const vcl::TBitmap& picture) {
  if (state == kSkinLoaded && Usable(picture))
    XELStretchSkinPicture(target, picture);
  else if (state == kSkinError && Usable(picture))
    XELTileSkinPicture(target, picture);
  else
    XELDrawNoSkin(target);
}

QSize XELScrollBackgroundSize(std::int32_t state, const vcl::TBitmap& picture, std::int32_t surfaceWidth,
                              std::int32_t surfaceHeight) {
  if (state == kSkinLoaded && Usable(picture) && surfaceWidth >= 1) {
    // The height keeps the picture's proportions: 400 by 1000 on a surface 800 wide gives 2000
    // before the cap. The product is taken in 64 bits, as it may not fit in 32.
    const std::int64_t h = static_cast<std::int64_t>(picture.Height()) * surfaceWidth / picture.Width();
    // A tall strip on a wide surface would make a background of gigabytes;
    // it is cut to the pixel budget of a skin picture (its rows repeat).
    const std::int64_t most =
        std::min<std::int64_t>(65535, std::max<std::int64_t>(kXELPictureMaxPixels / surfaceWidth, 1));
    return QSize(surfaceWidth, static_cast<int>(std::clamp<std::int64_t>(h, 1, most)));
  }
  return QSize(surfaceWidth, surfaceHeight);
}

void XELPaintBookSkinPreview(vcl::TBitmap& box, std::int32_t state, const vcl::TBitmap& picture,
                             const XELSkinColumn& geometry) {
  XELDrawSkinBackground(box, state, picture);
  if (state != kSkinLoaded || !Usable(picture)) return;
  const int W = box.Width(), H = box.Height();
  for (const XELSkinColumnObject* c = geometry.first; c != nullptr; c = c->next) {
    const QRect r = QRect(c->ScaledLeft(W), c->ScaledTop(H), c->ScaledTextWidth(W), c->ScaledHeight(H))
                        .intersected(QRect(0, 0, W, H));
    for (int y = r.top(); y <= r.bottom(); ++y) {
      std::uint8_t* row = box.ScanLine(y);
      for (int x = r.left(); x <= r.right(); ++x)
        for (int ch = 0; ch < 3; ++ch) {
          std::uint8_t& v = row[3 * x + ch];
          // A checkerboard of lighter and darker pixels shows up on bright and dark pictures
          // alike: 200 becomes 255 where x + y is even and 104 where it is odd.
          v = (x + y) % 2 == 0 ? static_cast<std::uint8_t>(std::min(v + 96, 255))
                               : static_cast<std::uint8_t>(std::max(v - 96, 0));
        }
    }
  }
}

void XELPaintScrollSkinPreview(vcl::TBitmap& box, std::int32_t state, const vcl::TBitmap& picture) {
  XELDrawSkinBackground(box, state, picture);
}

// --- Scaling ---------------------------------------------------------------

namespace {

// Source pixels per target pixel and side that the integrating resampler
// reads at most.
constexpr std::int32_t kScaleSamples = 4;

// Integrating every source pixel costs as much as the source is large,
// however small it is shown (a picture may declare millions of pixels in a
// few bytes). A source more than kScaleSamples times the target on a side
// is first sampled down to that many pixels per target pixel on that side,
// so the resampling costs in proportion to the output. False when the
// source is small enough as it is.
bool SampleDownForScaling(vcl::TBitmap& source, std::int32_t width, std::int32_t height, vcl::TBitmap& sampled) {
  const std::int64_t w = source.Width(), h = source.Height();
  if (width < 1 || height < 1 || w < 1 || h < 1) return false;
  const std::int64_t sw = std::min<std::int64_t>(w, std::int64_t{kScaleSamples} * width);
  const std::int64_t sh = std::min<std::int64_t>(h, std::int64_t{kScaleSamples} * height);
  if (sw == w && sh == h) return false;
  sampled.SetPixelFormat(vcl::pf24bit);
  sampled.SetSize(static_cast<int>(sw), static_cast<int>(sh));
  std::vector<std::int64_t> columns(static_cast<std::size_t>(sw));
  // The middle of each cell is taken, as a byte offset: 4000 columns sampled to 400 give column 5
  // for x 0 and 3995 for x 399. The source has to be 24-bit for this, which XELScaleImageInto sees
  // to first.
  for (std::int64_t x = 0; x < sw; ++x) columns[static_cast<std::size_t>(x)] = 3 * ((2 * x + 1) * w / (2 * sw));
  for (std::int64_t y = 0; y < sh; ++y) {
    const std::uint8_t* from = source.ScanLine(static_cast<int>((2 * y + 1) * h / (2 * sh)));
    std::uint8_t* to = sampled.ScanLine(static_cast<int>(y));
    for (const std::int64_t c : columns) {
      *to++ = from[c];
      *to++ = from[c + 1];
      *to++ = from[c + 2];
    }
  }
  return true;
}

}  // namespace

// Height comes before width in the parameters. High quality may turn source into 24-bit in place,
// and when the resampler returns anything but 0 the plain stretch of the whole source fills the
// target instead.
void XELScaleImageInto(vcl::TBitmap& source, vcl::TBitmap& target, std::int32_t height, std::int32_t width,
                       bool highQuality) {
  Make24(target);
  target.SetSize(std::max(width, 0), std::max(height, 0));
  if (highQuality) {
    Make24(source);
    vcl::TBitmap sampled;
    vcl::TBitmap& from = SampleDownForScaling(source, width, height, sampled) ? sampled : source;
    if (XELImage::ResampleBitmap(from, target) == 0) return;
  }
  XELStretchSkinPicture(target, source);
}

void XELSkinScaler::Request(std::int32_t kind, vcl::TBitmap& picture, std::int32_t width, std::int32_t height,
                            XELMultiThreadProc workerProc, void* data) {
  if (Pool == nullptr || WorkerGroup == nullptr) {
    Drop();
    return;
  }
  XELMultiThreadTask* task = Pool->NewTask(nullptr, WorkerGroup, workerProc, data);
  auto payload = std::make_unique<ThreadData_Scale>();
  // The worker gets its own copy at the same size, so the caller may change or free picture once
  // this returns.
  payload->Picture.SetPixelFormat(vcl::pf24bit);
  payload->Picture.SetSize(picture.Width(), picture.Height());
  XELStretchSkinPicture(payload->Picture, picture);
  payload->TargetWidth = width;
  payload->TargetHeight = height;
  task->AddData()->Data = std::move(payload);
  task->Value1 = static_cast<std::uint32_t>(kind);
  // The new batch cancels the one the link held.
  XELMultiThreadDisp* batch = Pool->NewBatch(true, &SkinScaleLink);
  task->SetBatch(batch);
  Pool->Submit(task);
}

void XELSkinScaler::Drop() {
  SkinScaleLink.Replace(nullptr);
}

namespace {

// Null comes back when the task has no data, or when its first data isn't a ThreadData_Scale;
// callers have to test.
ThreadData_Scale* PayloadOf(XELMultiThreadTask* task) {
  XELMultiThreadTaskNode* node = task->FirstData();
  return node != nullptr ? dynamic_cast<ThreadData_Scale*>(node->Data.get()) : nullptr;
}

}  // namespace

void XELSkinScaler::Scale(XELMultiThreadTask* task, XELMultiThreadGroup* mainGroup, XELMultiThreadProc doneProc,
                          void* doneData) {
  if (task->Cancelled()) return;
  ThreadData_Scale* source = PayloadOf(task);
  // Without a usable picture or size no result task is made, so nothing is sent to doneProc.
  if (source == nullptr || !Usable(source->Picture) || source->TargetWidth < 1 || source->TargetHeight < 1) return;
  XELMultiThread* pool = task->Pool();
  XELMultiThreadTask* result = pool->NewTask(task, mainGroup, doneProc, doneData);
  auto payload = std::make_unique<ThreadData_Scale>();
  payload->TargetWidth = source->TargetWidth;
  payload->TargetHeight = source->TargetHeight;
  payload->Picture.SetPixelFormat(vcl::pf24bit);
  payload->Picture.SetSize(source->TargetWidth, source->TargetHeight);
  vcl::TBitmap& out = payload->Picture;
  result->AddData()->Data = std::move(payload);
  XELMatrix plane, scaled;
  XELMatrix::XELMatrixSized(scaled, kXELByte, out.Height(), out.Width());
  for (int channel = 0; channel < 3; ++channel) {
    // Below 4 pixels a side the resampler refuses; the stretch stands in.
    if (XELImage::ExtractChannel(source->Picture, plane, channel) || XELImage::ResamplePlane(plane, scaled) != 0 ||
        XELImage::InsertChannel(scaled, out, channel)) {
      XELStretchSkinPicture(out, source->Picture);
      // The stretch has written all three channels, over those already done as well, so the loop
      // is finished.
      break;
    }
    if (task->Cancelled()) {
      // The result hasn't been submitted, so it still has to be freed here.
      pool->FreeTaskRecord(result);
      return;
    }
  }
  pool->Submit(result);
}

// kind is set even when null is returned. The bitmap stays the property of the task's payload, so
// it must be used or copied before the payload goes.
vcl::TBitmap* XELSkinScaler::Result(XELMultiThreadTask* task, std::int32_t& kind) {
  kind = static_cast<std::int32_t>(task->Value1);
  if (task->Cancelled()) return nullptr;
  ThreadData_Scale* payload = PayloadOf(task);
  return payload != nullptr && Usable(payload->Picture) ? &payload->Picture : nullptr;
}
