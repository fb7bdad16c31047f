// The class library's graphics on Qt Gui: colours, fonts, brushes, pens,
// 8- and 24-bit bitmaps with scan lines, and a canvas that draws text from
// the top-left corner of its cell (as the Windows text functions do), not
// from the baseline (as Qt does).
#pragma once
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

#include "XEL_Matrix.h"

namespace vcl {

// 0x00BBGGRR; with the high bit set, a system colour by its index.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clNone = 0x1FFFFFFF;
inline constexpr TColor clBtnFace = 0x8000000F, clWindow = 0x80000005, clWindowText = 0x80000008,
                        clHighlight = 0x8000000D, clHighlightText = 0x8000000E, clInfoBk = 0x80000018,
                        clInfoText = 0x80000017, clGrayText = 0x80000011;

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

// A font as the class library describes it. Height below 0 is the character
// (em) height in pixels, above 0 the cell height (ascent plus descent) in
// pixels, 0 the default; Size is in points and only used when Height is 0.
class TFont {
 public:
  QString Name = QStringLiteral("Arial");
  std::int32_t Height = -13;
  std::int32_t Size = 0;
  TFontStyles Style = 0;
  TColor Color = clWindowText;
  std::uint8_t Charset = 1;  // DEFAULT_CHARSET
  // Off: glyphs are drawn with hard edges, for text the program oversamples
  // and filters itself.
  bool Antialiased = true;

  bool operator==(const TFont& o) const;
  // The Qt font for these values (cached per value set).
  QFont ToQFont() const;
};

// What a canvas keeps of one font: the Qt font and its metrics (defined in
// vcl_graphics.cpp).
struct TFontData;

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

struct TPen {
  TColor Color = clBlack;
  std::int32_t Width = 1;
};

enum TPixelFormat : std::uint8_t { pf8bit = 8, pf24bit = 24, pf32bit = 32 };

class TCanvas;

// A bitmap in memory: 24-bit rows are blue, green, red; 8-bit rows grey
// levels; 32-bit rows blue, green, red, unused.
class TBitmap : public XELBitmapAccess {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  int BitsPerPixel() const override { return format_; }
  std::uint8_t* ScanLine(int y) override { return image_.scanLine(y); }
  void SetSize(int width, int height) override;
  void SetBitsPerPixel(int bits) override;

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format) { SetBitsPerPixel(format); }
  TCanvas& Canvas();
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

 private:
  static QImage::Format QtFormat(TPixelFormat f);
  TPixelFormat format_ = pf24bit;
  QImage image_;
  std::unique_ptr<TCanvas> canvas_;
};

inline constexpr std::uint32_t ETO_OPAQUE = 2;
inline constexpr std::uint32_t ETO_CLIPPED = 4;

// Drawing on an image. Every operation paints at once; nothing is buffered.
class TCanvas {
 public:
  explicit TCanvas(QImage* target) : target_(target) {}
  // Drawing through a painter that is already active on any paint device (a
  // widget while it paints, a PDF page); the painter's state is kept.
  explicit TCanvas(QPainter* painter) : target_(nullptr), painter_(painter) {}
  // Drawing through a painter opened for this canvas alone: its clip, pen
  // and font are left as the last operation set them, so that a run of text
  // outputs does not save, restore and clip the painter for every word.
  struct OwnPainter {};
  TCanvas(QPainter* painter, OwnPainter) : target_(nullptr), painter_(painter), ownsState_(true) {}

  TFont Font;
  TBrush Brush;
  TPen Pen;

  QImage* Target() const { return target_; }

  // Extents of the text in the current font: advance width and cell height.
  QSize TextExtent(std::u16string_view text) const;
  std::int32_t TextWidth(std::u16string_view text) const { return TextExtent(text).width(); }
  std::int32_t TextHeight(std::u16string_view text) const { return TextExtent(text).height(); }
  // Ascent and descent of the current font in pixels.
  std::int32_t Ascent() const;
  std::int32_t Descent() const;

  // Draws the text with its cell's top-left corner at (x, y); the cell is
  // filled with the brush first when the brush is solid.
  void TextOut(std::int32_t x, std::int32_t y, std::u16string_view text);
  // ExtTextOut: ETO_CLIPPED clips to the rectangle, ETO_OPAQUE fills it with
  // the brush colour first. True when something could be drawn.
  bool ExtTextOut(std::int32_t x, std::int32_t y, std::uint32_t options, const QRect* rect, std::u16string_view text);
  void FillRect(const QRect& rect);
  void Rectangle(const QRect& rect);
  void MoveTo(std::int32_t x, std::int32_t y) { penPos_ = QPoint(x, y); }
  void LineTo(std::int32_t x, std::int32_t y);
  void Draw(std::int32_t x, std::int32_t y, const TBitmap& bitmap);
  TColor Pixel(std::int32_t x, std::int32_t y) const;

 private:
  // Runs the drawing with the caller's painter or a fresh one on the image,
  // clipped to `clip` when one is given.
  template <typename F>
  void Paint(F&& draw, const QRect* clip = nullptr);
  void UsePen(QPainter& p, const QPen& pen);
  static bool GlyphRunTarget(QPainter& p);
  QImage* BlendTarget(QPainter& p) const;
  // Draws the text with its baseline's left end at (x, baseline).
  void DrawText(QPainter& p, const std::shared_ptr<const TFontData>& font, std::int32_t x, std::int32_t baseline,
                std::u16string_view text);

  QImage* target_;
  QPainter* painter_ = nullptr;
  QPoint penPos_;
  // Only for a painter of our own: what it was last set to.
  bool ownsState_ = false;
  bool clipped_ = false;
  QRect clip_;
  QPen pen_;
  bool penSet_ = false;
  std::shared_ptr<const TFontData> painterFont_;
};

}  // namespace vcl
