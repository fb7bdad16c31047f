#include "vcl_graphics.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "XEL_Timing.h"
#include "vcl_text_blend.h"

namespace vcl {

QColor ToQColor(TColor color) {
  const TColor rgb = XELColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 | static_cast<TColor>(c.blue()) << 16;
}

bool TFont::operator==(const TFont& o) const {
  return Name == o.Name && Height == o.Height && Size == o.Size && Style == o.Style && Color == o.Color &&
         Charset == o.Charset && Antialiased == o.Antialiased;
}

namespace {

// The values a Qt font is made from. Compared field by field: formatting them
// into a text key cost more than the look-up saved.
struct FontKey {
  QString name;
  std::int32_t height = 0;
  std::int32_t size = 0;
  int style = 0;
  bool antialiased = true;
  bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.name, k.height, k.size, k.style, k.antialiased);
}

}  // namespace

// One font's Qt font and its metrics, made once per value set: a run of
// text outputs asks for the same font word after word.
struct TFontData {
  explicit TFontData(const QFont& f) : font(f), metrics(f), ascent(metrics.ascent()), descent(metrics.descent()) {}
  QFont font;
  QFontMetrics metrics;
  int ascent, descent;

  // A word's glyphs as QPainter::drawText would place them, shaped once: a
  // block drawn again on every keystroke draws the same words, and shaping
  // them again cost as much as the drawing itself. Positions are relative to
  // the baseline's left end.
  struct Shaped {
    QList<QGlyphRun> runs;
    int placed = 0;  // 1: `glyphs` holds them for blending, -1: Qt draws them
    std::vector<TPlacedGlyph> glyphs;
  };
  Shaped& Shape(const QString& text, Qt::LayoutDirection direction) const {
    auto& shaped = direction == Qt::RightToLeft ? rtl : (direction == Qt::LeftToRight ? ltr : autoDirection);
    auto it = shaped.find(text);
    if (it != shaped.end()) return *it;
    if (shaped.size() > 4096) shaped.clear();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    Shaped result;
    result.runs = layout.glyphRuns();
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun& run : result.runs) {
      QList<QPointF> positions = run.positions();
      for (QPointF& at : positions) at -= baseline;
      run.setPositions(positions);
    }
    return *shaped.insert(text, std::move(result));
  }
  // The placed glyphs for blending into 24-bit rows, or null.
  const std::vector<TPlacedGlyph>* Placed(Shaped& shaped) const {
    if (shaped.placed == 0) shaped.placed = masks.Place(shaped.runs, shaped.glyphs) ? 1 : -1;
    return shaped.placed > 0 ? &shaped.glyphs : nullptr;
  }

 private:
  mutable QHash<QString, Shaped> ltr, rtl, autoDirection;
  mutable TGlyphMasks masks;
};

namespace {

std::shared_ptr<const TFontData> FontDataFor(const TFont& font) {
  // Fonts are made again and again with the same values while text is laid
  // out; building one (and measuring a cell height) is not cheap. Most calls
  // ask for the font of the call before.
  static QHash<FontKey, std::shared_ptr<const TFontData>> cache;
  static FontKey lastKey;
  static std::shared_ptr<const TFontData> last;
  FontKey key{font.Name, font.Height, font.Size, static_cast<int>(font.Style), font.Antialiased};
  if (last && key == lastKey) return last;
  auto it = cache.find(key);
  if (it != cache.end()) {
    lastKey = std::move(key);
    last = *it;
    return last;
  }
  QFont f(font.Name);
  f.setBold(font.Style & fsBold);
  f.setItalic(font.Style & fsItalic);
  f.setUnderline(font.Style & fsUnderline);
  f.setStrikeOut(font.Style & fsStrikeOut);
  f.setKerning(false);  // advances add up character by character, as the layout measures them
  f.setHintingPreference(QFont::PreferFullHinting);
  if (!font.Antialiased) f.setStyleStrategy(QFont::NoAntialias);
  if (font.Height < 0) {
    f.setPixelSize(-font.Height);
  } else if (font.Height > 0) {
    // A cell height: find the pixel size whose ascent plus descent is it.
    f.setPixelSize(font.Height);
    const int cell = QFontMetrics(f).ascent() + QFontMetrics(f).descent();
    if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(font.Height) * font.Height / cell))));
  } else {
    f.setPointSize(font.Size > 0 ? font.Size : 10);
  }
  if (cache.size() > 256) cache.clear();
  last = std::make_shared<const TFontData>(f);
  cache.insert(key, last);
  lastKey = std::move(key);
  return last;
}

}  // namespace

QFont TFont::ToQFont() const {
  return FontDataFor(*this)->font;
}

// ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : format_(format) {
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

QImage::Format TBitmap::QtFormat(TPixelFormat f) {
  switch (f) {
    case pf8bit:
      return QImage::Format_Grayscale8;
    case pf32bit:
      return QImage::Format_RGB32;
    default:
      return QImage::Format_BGR888;
  }
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == image_.width() && height == image_.height() && !image_.isNull()) return;
  QImage next(width, height, QtFormat(format_));
  next.fill(0);
  image_ = std::move(next);
}

void TBitmap::SetBitsPerPixel(int bits) {
  const TPixelFormat f = bits == 8 ? pf8bit : (bits == 32 ? pf32bit : pf24bit);
  if (f == format_) return;
  format_ = f;
  if (!image_.isNull()) image_ = image_.convertToFormat(QtFormat(f));
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(&image_);
  return *canvas_;
}

// ---------------------------------------------------------------------------

namespace {

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

QSize TCanvas::TextExtent(std::u16string_view text) const {
  const auto font = FontDataFor(Font);
  return QSize(font->metrics.horizontalAdvance(ToQString(text)), font->ascent + font->descent);
}

std::int32_t TCanvas::Ascent() const {
  return FontDataFor(Font)->ascent;
}
std::int32_t TCanvas::Descent() const {
  return FontDataFor(Font)->descent;
}

template <typename F>
void TCanvas::Paint(F&& draw, const QRect* clip) {
  if (painter_ != nullptr && ownsState_) {
    if (clip != nullptr) {
      if (!clipped_ || clip_ != *clip) painter_->setClipRect(*clip);
      clipped_ = true;
      clip_ = *clip;
    } else if (clipped_) {
      painter_->setClipping(false);
      clipped_ = false;
    }
    draw(*painter_);
    return;
  }
  if (painter_ != nullptr) {
    painter_->save();
    if (clip != nullptr) painter_->setClipRect(*clip, Qt::IntersectClip);
    draw(*painter_);
    painter_->restore();
    return;
  }
  if (!target_ || target_->isNull()) return;
  QPainter p(target_);
  if (clip != nullptr) p.setClipRect(*clip);
  draw(p);
}

void TCanvas::UsePen(QPainter& p, const QPen& pen) {
  // A painter of our own still has the pen of the last output.
  if (ownsState_ && penSet_ && pen_ == pen) return;
  p.setPen(pen);
  pen_ = pen;
  penSet_ = ownsState_;
}

// Glyph runs go only to the 24- and 32-bit images a block is drawn on (its
// callers' bitmaps and a window's backing store); other devices keep
// drawText.
bool TCanvas::GlyphRunTarget(QPainter& p) {
  QPaintDevice* device = p.device();
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  switch (static_cast<QImage*>(device)->format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return true;
    default:
      return false;
  }
}

// The 24-bit image a painter of our own draws on, when text can be blended
// into it directly: no transform, opacity or other composition, a solid
// opaque pen, and no clip but the one this canvas set.
QImage* TCanvas::BlendTarget(QPainter& p) const {
  QPaintDevice* device = p.device();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_BGR888) return nullptr;
  if (!p.worldTransform().isIdentity() || p.opacity() != 1.0 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver || p.hasClipping() != clipped_)
    return nullptr;
  const QPen& pen = p.pen();
  if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255) return nullptr;
  return image;
}

void TCanvas::DrawText(QPainter& p, const std::shared_ptr<const TFontData>& data, std::int32_t x, std::int32_t baseline,
                       std::u16string_view text) {
  if (text.empty()) return;
  // On a painter of our own (a block of words drawn again and again), the
  // glyphs shaped before, blended by us into 24-bit rows (Qt's own blend
  // there costs several times the shaping). Underlines and strikeouts are
  // left to drawText, which sizes them from the whole item.
  if (ownsState_ && !data->font.underline() && !data->font.strikeOut() && GlyphRunTarget(p)) {
    auto& shaped = data->Shape(ToQString(text), p.layoutDirection());
    if (QImage* image = BlendTarget(p)) {
      if (const auto* glyphs = data->Placed(shaped)) {
        BlendGlyphs24(*image, clipped_ ? clip_ : image->rect(), x, baseline, *glyphs, p.pen().color().rgb());
        return;
      }
    }
    const QPointF origin(x, baseline);
    for (const QGlyphRun& run : shaped.runs) p.drawGlyphRun(origin, run);
    return;
  }
  // A painter of our own still has the font of the last output.
  if (!ownsState_ || painterFont_ != data) {
    p.setFont(data->font);
    if (ownsState_) painterFont_ = data;
  }
  p.drawText(QPoint(x, baseline), ToQString(text));
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) {
  const auto font = FontDataFor(Font);
  Paint([&](QPainter& p) {
    if (Brush.Style == bsSolid)
      p.fillRect(QRect(x, y, font->metrics.horizontalAdvance(ToQString(text)), font->ascent + font->descent),
                 ToQColor(Brush.Color));
    UsePen(p, QPen(ToQColor(Font.Color)));
    DrawText(p, font, x, y + font->ascent, text);
  });
}

bool TCanvas::ExtTextOut(std::int32_t x, std::int32_t y, std::uint32_t options, const QRect* rect,
                         std::u16string_view text) {
  if (painter_ == nullptr && (!target_ || target_->isNull())) return false;
  const auto font = FontDataFor(Font);
  Paint(
      [&](QPainter& p) {
        // Filled inside the clip, which is the same rectangle when both are asked.
        if (rect && (options & ETO_OPAQUE)) p.fillRect(*rect, ToQColor(Brush.Color));
        UsePen(p, QPen(ToQColor(Font.Color)));
        DrawText(p, font, x, y + font->ascent, text);
      },
      rect && (options & ETO_CLIPPED) ? rect : nullptr);
  return true;
}

void TCanvas::FillRect(const QRect& rect) {
  Paint([&](QPainter& p) { p.fillRect(rect, ToQColor(Brush.Color)); });
}

void TCanvas::Rectangle(const QRect& rect) {
  Paint([&](QPainter& p) {
    UsePen(p, QPen(ToQColor(Pen.Color), Pen.Width));
    p.setBrush(Brush.Style == bsSolid ? QBrush(ToQColor(Brush.Color)) : QBrush(Qt::NoBrush));
    // The rectangle's right and bottom edges are outside it, as in GDI.
    p.drawRect(rect.adjusted(0, 0, -1, -1));
  });
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  Paint([&](QPainter& p) {
    UsePen(p, QPen(ToQColor(Pen.Color), Pen.Width));
    p.drawLine(penPos_, QPoint(x, y));
  });
  penPos_ = QPoint(x, y);
}

void TCanvas::Draw(std::int32_t x, std::int32_t y, const TBitmap& bitmap) {
  Paint([&](QPainter& p) { p.drawImage(QPoint(x, y), bitmap.Image()); });
}

TColor TCanvas::Pixel(std::int32_t x, std::int32_t y) const {
  if (!target_ || !target_->valid(x, y)) return clNone;
  return FromQColor(target_->pixelColor(x, y));
}

}  // namespace vcl
