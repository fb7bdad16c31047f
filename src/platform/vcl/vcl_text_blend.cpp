/*
 * Draws shaped text into 24-bit images from cached glyph coverage. The cache has Qt paint a glyph
 * when it is first needed, crops the inked part into a mask, and remembers a null for a glyph it
 * cannot take. Placing turns glyph runs into masks with whole-pixel positions, and blending then
 * mixes one colour into the image through those masks. Masks are shared, so placed glyphs stay
 * valid when the cache is emptied.
 */
#include "vcl_text_blend.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vcl {

std::shared_ptr<const TGlyphMask> TGlyphMasks::Find(const QRawFont& font, quint32 glyph) {
  const auto key = std::make_pair(font, glyph);
  auto it = masks_.constFind(key);
  // This may be a remembered null, which spares a refused glyph from being painted again.
  if (it != masks_.constEnd()) return *it;
  // The cache is dropped whole, with no order of age. This comes before the insertions below, so
  // the new entry is kept.
  if (masks_.size() > 4096) masks_.clear();
  // Drawn white on black into 32-bit rows, a glyph leaves its coverage as
  // each pixel's value: Qt's 32-bit blend of full white over black is exact.
  // The margin takes in hinting and antialiasing beyond the outline's box.
  const QRectF box = font.boundingRect(glyph);
  // A 16-pixel font gets a margin of 4 + 4 = 8 pixels on each side.
  const int margin = 4 + static_cast<int>(std::ceil(font.pixelSize() / 4.0));
  // Taking 0 into the box keeps the glyph's origin inside the scratch image. With a box left of
  // 1.3 and a margin of 8, left is 0 - 8 = -8.
  const int left = static_cast<int>(std::floor(std::min(0.0, box.left()))) - margin;
  const int top = static_cast<int>(std::floor(std::min(0.0, box.top()))) - margin;
  const int right = static_cast<int>(std::ceil(std::max(0.0, box.right()))) + margin;
  const int bottom = static_cast<int>(std::ceil(std::max(0.0, box.bottom()))) + margin;
  std::shared_ptr<const TGlyphMask> result;
  // Bounds the scratch image to 2048 pixels a side; a larger glyph is remembered as null.
  if (right - left > 2048 || bottom - top > 2048) {
    masks_.insert(key, result);
    return result;
  }
  QImage scratch(right - left, bottom - top, QImage::Format_RGB32);
  scratch.fill(0);
  {
    QPainter p(&scratch);
    p.setPen(Qt::white);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    // Puts the origin on the whole pixel (-left, -top), so ink at scratch column x lies x + left
    // from the origin.
    p.drawGlyphRun(QPointF(-left, -top), run);
  }
  // The bounds start inverted; x1 stays -1 when nothing was inked, as for a space.
  int x0 = scratch.width(), y0 = scratch.height(), x1 = -1, y1 = -1;
  bool gray = true;
  for (int y = 0; y < scratch.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = 0; x < scratch.width(); ++x) {
      const QRgb px = row[x] & 0xFFFFFF;
      if (px == 0) continue;
      gray = gray && qRed(px) == qBlue(px) && qGreen(px) == qBlue(px);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  // A colour or subpixel glyph, or one that reached the scratch's edge, is
  // left to Qt.
  const bool edge = x1 >= 0 && (x0 == 0 || y0 == 0 || x1 == scratch.width() - 1 || y1 == scratch.height() - 1);
  // A blank glyph passes with a zero-size mask, which is not null: Place skips it instead of
  // refusing the whole text.
  if (gray && !edge) {
    auto mask = std::make_shared<TGlyphMask>();
    if (x1 >= 0) {
      mask->dx = x0 + left;
      mask->dy = y0 + top;
      mask->width = x1 - x0 + 1;
      mask->height = y1 - y0 + 1;
      mask->coverage.resize(static_cast<size_t>(mask->width) * mask->height);
      for (int y = 0; y < mask->height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y0 + y)) + x0;
        for (int x = 0; x < mask->width; ++x)
          mask->coverage[static_cast<size_t>(y) * mask->width + x] = static_cast<unsigned char>(qBlue(row[x]));
      }
    }
    result = std::move(mask);
  }
  masks_.insert(key, result);
  return result;
}

// Stops at the first glyph it cannot take and leaves the earlier ones in out, so on false the
// caller has to disregard out.
bool TGlyphMasks::Place(const QList<QGlyphRun>& runs, std::vector<TPlacedGlyph>& out) {
  out.clear();
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != positions.size()) return false;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      // Only whole-pixel places: Qt rounds a glyph between pixels its own way.
      const QPointF at = positions[i];
      if (at.x() != std::floor(at.x()) || at.y() != std::floor(at.y())) return false;
      auto mask = Find(font, glyphs[i]);
      if (!mask) return false;
      if (mask->width > 0) out.push_back({std::move(mask), static_cast<int>(at.x()), static_cast<int>(at.y())});
    }
  }
  return true;
}

void BlendGlyphs24(QImage& image, const QRect& clip, int x, int baseline, const std::vector<TPlacedGlyph>& glyphs,
                   QRgb colour) {
  // Clipping to the image as well keeps the row pointers below inside its memory.
  const QRect area = clip & image.rect();
  if (area.isEmpty()) return;
  // Byte order of a 24-bit (BGR888) pixel.
  const unsigned source[3] = {static_cast<unsigned>(qBlue(colour)), static_cast<unsigned>(qGreen(colour)),
                              static_cast<unsigned>(qRed(colour))};
  // A non-const bits() detaches an image that shares its data, so it is called once, before
  // pointers are formed.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  for (const TPlacedGlyph& g : glyphs) {
    const TGlyphMask& m = *g.mask;
    const QRect box = QRect(x + g.x + m.dx, baseline + g.y + m.dy, m.width, m.height) & area;
    if (box.isEmpty()) continue;
    // The mask columns and rows cut off by the clip: a mask starting at 10 under a clip starting
    // at 13 gives mx = 3.
    const int mx = box.left() - (x + g.x + m.dx);
    const int my = box.top() - (baseline + g.y + m.dy);
    for (int row = 0; row < box.height(); ++row) {
      const unsigned char* cover = m.coverage.data() + static_cast<size_t>(my + row) * m.width + mx;
      uchar* d = bits + (box.top() + row) * stride + box.left() * 3;
      for (int col = 0; col < box.width(); ++col, d += 3) {
        const unsigned a = cover[col];
        if (a == 0) continue;
        // The formula below would give the source exactly for 255; this only saves the arithmetic.
        if (a == 255) {
          d[0] = static_cast<uchar>(source[0]);
          d[1] = static_cast<uchar>(source[1]);
          d[2] = static_cast<uchar>(source[2]);
          continue;
        }
        // Qt's raster engine rounds a 24-bit blend to the nearest value of
        // (source × a + destination × (255 − a)) / 255 (no ties can occur).
        const unsigned b = 255 - a;
        // Adding 127 turns the truncating division into rounding. Source 200 over 100 with a = 130
        // gives (26000 + 12500 + 127) / 255 = 151, where plain truncation would give 150.
        d[0] = static_cast<uchar>((source[0] * a + d[0] * b + 127) / 255);
        d[1] = static_cast<uchar>((source[1] * a + d[1] * b + 127) / 255);
        d[2] = static_cast<uchar>((source[2] * a + d[2] * b + 127) / 255);
      }
    }
  }
}

}  // namespace vcl
