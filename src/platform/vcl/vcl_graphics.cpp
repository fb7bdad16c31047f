#include "vcl_graphics.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "XEL_Timing.h"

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

QFont TFont::ToQFont() const {
  // Fonts are made again and again with the same values while text is laid
  // out; building one (and measuring a cell height) is not cheap. Most calls
  // ask for the font of the call before.
  static QHash<FontKey, QFont> cache;
  static FontKey lastKey;
  static QFont lastFont;
  static bool haveLast = false;
  FontKey key{Name, Height, Size, static_cast<int>(Style), Antialiased};
  if (haveLast && key == lastKey) return lastFont;
  auto it = cache.find(key);
  if (it != cache.end()) {
    lastKey = std::move(key);
    lastFont = *it;
    haveLast = true;
    return lastFont;
  }
  QFont f(Name);
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  f.setKerning(false);  // advances add up character by character, as the layout measures them
  f.setHintingPreference(QFont::PreferFullHinting);
  if (!Antialiased) f.setStyleStrategy(QFont::NoAntialias);
  if (Height < 0) {
    f.setPixelSize(-Height);
  } else if (Height > 0) {
    // A cell height: find the pixel size whose ascent plus descent is it.
    f.setPixelSize(Height);
    const int cell = QFontMetrics(f).ascent() + QFontMetrics(f).descent();
    if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(Height) * Height / cell))));
  } else {
    f.setPointSize(Size > 0 ? Size : 10);
  }
  if (cache.size() > 256) cache.clear();
  cache.insert(key, f);
  lastKey = std::move(key);
  lastFont = f;
  haveLast = true;
  return f;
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
  const QFontMetrics fm(Font.ToQFont());
  return QSize(fm.horizontalAdvance(ToQString(text)), fm.ascent() + fm.descent());
}

std::int32_t TCanvas::Ascent() const {
  return QFontMetrics(Font.ToQFont()).ascent();
}
std::int32_t TCanvas::Descent() const {
  return QFontMetrics(Font.ToQFont()).descent();
}

template <typename F>
void TCanvas::Paint(F&& draw) {
  if (painter_ != nullptr) {
    painter_->save();
    draw(*painter_);
    painter_->restore();
    return;
  }
  if (!target_ || target_->isNull()) return;
  QPainter p(target_);
  draw(p);
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::u16string_view text) {
  Paint([&](QPainter& p) {
    const QFont f = Font.ToQFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    if (Brush.Style == bsSolid)
      p.fillRect(QRect(x, y, fm.horizontalAdvance(ToQString(text)), fm.ascent() + fm.descent()), ToQColor(Brush.Color));
    p.setPen(ToQColor(Font.Color));
    p.drawText(QPoint(x, y + fm.ascent()), ToQString(text));
  });
}

bool TCanvas::ExtTextOut(std::int32_t x, std::int32_t y, std::uint32_t options, const QRect* rect,
                         std::u16string_view text) {
  if (painter_ == nullptr && (!target_ || target_->isNull())) return false;
  Paint([&](QPainter& p) {
    if (rect && (options & ETO_OPAQUE)) p.fillRect(*rect, ToQColor(Brush.Color));
    if (rect && (options & ETO_CLIPPED)) p.setClipRect(*rect, Qt::IntersectClip);
    const QFont f = Font.ToQFont();
    p.setFont(f);
    p.setPen(ToQColor(Font.Color));
    p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), ToQString(text));
  });
  return true;
}

void TCanvas::FillRect(const QRect& rect) {
  Paint([&](QPainter& p) { p.fillRect(rect, ToQColor(Brush.Color)); });
}

void TCanvas::Rectangle(const QRect& rect) {
  Paint([&](QPainter& p) {
    p.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
    p.setBrush(Brush.Style == bsSolid ? QBrush(ToQColor(Brush.Color)) : QBrush(Qt::NoBrush));
    // The rectangle's right and bottom edges are outside it, as in GDI.
    p.drawRect(rect.adjusted(0, 0, -1, -1));
  });
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  Paint([&](QPainter& p) {
    p.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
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
