// Text blended into 24-bit rows without Qt's generic per-pixel path: each
// glyph's coverage is taken once from Qt itself, and blended with the same
// rounding Qt's raster engine gives 24-bit images, so the pixels are the ones
// QPainter would draw. Anything this cannot reproduce (a colour or subpixel
// glyph, a glyph between pixels) is reported, and the caller lets Qt draw.
#pragma once
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QRect>
#include <memory>
#include <utility>
#include <vector>

namespace vcl {

struct TGlyphMask {
  int dx = 0, dy = 0;  // top-left of the coverage from the glyph's origin
  int width = 0, height = 0;
  std::vector<unsigned char> coverage;  // 0-255, row by row
};

// A glyph's coverage at its place, relative to the text's baseline start.
struct TPlacedGlyph {
  std::shared_ptr<const TGlyphMask> mask;
  int x = 0, y = 0;
};

// One font's glyph coverages, found as they are first asked for.
class TGlyphMasks {
 public:
  // The glyphs of the shaped runs in drawing order; false when one of them
  // cannot be blended here.
  bool Place(const QList<QGlyphRun>& runs, std::vector<TPlacedGlyph>& out);

 private:
  std::shared_ptr<const TGlyphMask> Find(const QRawFont& font, quint32 glyph);
  QHash<std::pair<QRawFont, quint32>, std::shared_ptr<const TGlyphMask>> masks_;
};

// Blends the placed glyphs, in order, in one opaque colour into a 24-bit
// (Format_BGR888) image, inside the clip, with the text's baseline starting
// at (x, baseline).
void BlendGlyphs24(QImage& image, const QRect& clip, int x, int baseline, const std::vector<TPlacedGlyph>& glyphs,
                   QRgb colour);

}  // namespace vcl
