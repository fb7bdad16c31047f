// What the engine draws on an image is what drawing each laid-out word by
// itself with QPainter::drawText gives: the canvas may keep its fonts,
// painter state and clip between words, but not change a pixel.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <string>

#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "print_engine_app.h"
#include "vcl_graphics.h"

namespace {

// The colour preview's sample: a colour command every four words.
std::u16string ColourSample() {
  static const char16_t* vocabulary[] = {u"colour", u"dictionary", u"the", u"quick", u"brown", u"fox",
                                         u"jumps",  u"over",       u"a",   u"lazy",  u"dog",   u"preview"};
  static const char16_t* colours[] = {u"/c0000FF/", u"/c00FF00/", u"/cFF0000/", u"/c000000/"};
  std::u16string text;
  for (int i = 0; text.size() < 2000; ++i) {
    if (i % 4 == 0) text += colours[(i / 4) % 4];
    text += vocabulary[(i * 7) % 12];
    text += u' ';
  }
  return text;
}

struct Case {
  const char* name;
  std::u16string text;
  std::uint8_t alignment;
  std::uint8_t drawMode;
  int width, height;
  bool gradient = false;  // text over every shade of every channel, not white
};

// A background where blending meets many destination values.
QImage Background(int width, int height, bool gradient) {
  QImage image(width, height, QImage::Format_BGR888);
  image.fill(Qt::white);
  if (gradient)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, ((x + y) * 7) & 255));
  return image;
}

// Each word on its own painter, as the canvas drew before it kept anything.
QImage WordByWord(const XEL_PrintEngine_Page_Text& block, int width, int height, bool gradient) {
  QImage image = Background(width, height, gradient);
  for (const auto& w : block.Words()) {
    if (!w.HasText) continue;
    vcl::TFont font;
    font.Name = QString::fromStdString(w.Font.Name);
    font.Height = w.ActualHeight;
    font.Style = w.Font.Style & 0x0F;
    const QFont qfont = font.ToQFont();
    std::u16string text = w.Text;
    if (w.BreakMark < 0 && w.HyphenChar != 0) text += w.HyphenChar;
    QPainter p(&image);
    if (block.State.DrawMode == 1) {
      const XEL_PrintRect& f = block.FrameRect;
      p.setClipRect(QRect(f.Left, f.Top, f.Right - f.Left, f.Bottom - f.Top));
    }
    p.setFont(qfont);
    p.setPen(vcl::ToQColor(w.Font.Color));
    p.drawText(QPoint(w.X, w.Y + block.VerticalOffset + QFontMetrics(qfont).ascent()),
               QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
  }
  return image;
}

TEST(PrintEngineDrawing, KeptFontsAndPainterStateDrawTheSamePixels) {
  PrintTestApp();
  const Case cases[] = {
      {"colour sample, justified", ColourSample(), 3, 0, 600, 300},
      {"styles and hyphens",
       u"/b1/bold/b0/ plain /i1/italic/i0/ /u1/under/u0/ /s1/struck/s0/ office affine "
       u"dic/-tio/-nary hy/-phen/-ation ex/-traor/-di/-nary /h10/small/h16/ big",
       0, 0, 90, 300},
      {"other scripts", u"Привет, мир! Καλημέρα café naïve 漢字かな עברית مرحبا", 1, 0, 200, 200},
      {"clipped at the frame", u"/h40/overflowing words that do not fit", 2, 1, 120, 60},
      {"colours over a gradient", u"/cFFFFFF/white /c000000/black " + ColourSample() + u" /c1182FA/fjord ffi WAVY", 3,
       0, 600, 300, true},
      {"italic, bold and big over a gradient, clipped",
       u"/i1/fjord jiffy /b1/WAVY /h40/Tyj /i0/of/b0/fice /h9/tiny words", 0, 1, 150, 120, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TBitmap image(c.width, c.height, vcl::pf24bit);
    image.Canvas().Brush.Color = vcl::clWhite;
    image.Canvas().FillRect(QRect(0, 0, c.width, c.height));
    XEL_PrintVclCanvas canvas(image.Canvas());
    XEL_PrintEngine engine;
    engine.SetPageSize(c.width, c.height, 96);
    auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
    block->State.EscapeChar = u'/';
    block->State.Font.Name = "Arial";
    block->State.Font.Height = 16;
    block->State.LayoutFlags = 0x01;
    block->State.Alignment = c.alignment;
    block->State.DrawMode = c.drawMode;
    block->State.FrameStyle = 4;
    block->TextRect = {5, 5, c.width - 5, c.height - 5};
    block->FrameRect = block->TextRect;
    block->SetText(c.text);
    // Twice: the second drawing starts from the fonts the first kept.
    for (int round = 0; round < 2; ++round) {
      image.Image() = Background(c.width, c.height, c.gradient);
      block->Draw();
      const QImage expected = WordByWord(*block, c.width, c.height, c.gradient);
      ASSERT_EQ(image.Image().convertToFormat(QImage::Format_BGR888), expected) << "round " << round;
    }
    EXPECT_GT(block->Words().size(), 3u);
  }
}

// The canvas's text against QPainter::drawText on every bitmap format the
// program draws on, with and without antialiasing (the reader's oversampled
// glyphs draw with hard edges), twice so that the second output takes the
// font the first kept.
TEST(PrintEngineDrawing, CanvasTextMatchesDrawTextOnEveryFormat) {
  PrintTestApp();
  const std::u16string texts[] = {u"Wg", u"office", u"Ж", u"naïve café", u"עברית", u"漢"};
  for (const vcl::TPixelFormat format : {vcl::pf8bit, vcl::pf24bit, vcl::pf32bit})
    for (const bool antialiased : {true, false})
      for (const auto& text : texts) {
        SCOPED_TRACE(QString::fromStdU16String(text).toStdString() + " format " + std::to_string(format) +
                     (antialiased ? " smooth" : " hard"));
        vcl::TBitmap canvasImage(80, 40, format);
        canvasImage.Image().fill(Qt::white);
        vcl::TCanvas& c = canvasImage.Canvas();
        c.Font.Name = QStringLiteral("Arial");
        c.Font.Height = 22;
        c.Font.Color = 0x203040;
        c.Font.Antialiased = antialiased;
        c.Brush.Style = vcl::bsClear;
        c.TextOut(3, 4, text);
        c.TextOut(3, 14, text);

        vcl::TBitmap reference(80, 40, format);
        reference.Image().fill(Qt::white);
        {
          QPainter p(&reference.Image());
          const QFont font = c.Font.ToQFont();
          p.setFont(font);
          p.setPen(vcl::ToQColor(c.Font.Color));
          const QString s = QString::fromStdU16String(text);
          p.drawText(QPoint(3, 4 + QFontMetrics(font).ascent()), s);
          p.drawText(QPoint(3, 14 + QFontMetrics(font).ascent()), s);
        }
        EXPECT_EQ(canvasImage.Image(), reference.Image());
      }
}

// A canvas on a painter of its own (a block's) draws text from shapes and,
// on 24-bit rows, blends it itself: the same pixels as drawText on the
// formats a block is drawn on, over every shade, in several colours, clipped or not, with soft
// and hard edges and with glyphs that overlap.
TEST(PrintEngineDrawing, OwnPainterTextMatchesDrawTextOverAGradient) {
  PrintTestApp();
  const std::u16string texts[] = {u"Wg fjord", u"ffi jiffy", u"naïve Ж", u"עברית", u"漢字"};
  const vcl::TColor colours[] = {0x000000, 0xFFFFFF, 0x203040, 0xFA8211, 0x00C8C8};
  for (const vcl::TPixelFormat format : {vcl::pf24bit, vcl::pf32bit})
    for (const bool antialiased : {true, false})
      for (const vcl::TFontStyles style : {vcl::TFontStyles(0), vcl::TFontStyles(vcl::fsItalic | vcl::fsBold)}) {
        SCOPED_TRACE("format " + std::to_string(format) + (antialiased ? " smooth" : " hard") + " style " +
                     std::to_string(style));
        vcl::TBitmap canvasImage(160, 120, format);
        canvasImage.Image() = Background(160, 120, true).convertToFormat(canvasImage.Image().format());
        vcl::TBitmap reference(160, 120, format);
        reference.Image() = canvasImage.Image();
        vcl::TFont font;
        font.Name = QStringLiteral("Arial");
        font.Height = 20;
        font.Style = style;
        font.Antialiased = antialiased;
        const QRect clip(10, 5, 100, 90);
        {
          QPainter painter(&canvasImage.Image());
          vcl::TCanvas c(&painter, vcl::TCanvas::OwnPainter{});
          c.Font = font;
          c.Brush.Style = vcl::bsClear;
          int y = -6;
          for (const auto& text : texts)
            for (const vcl::TColor colour : colours) {
              c.Font.Color = colour;
              c.ExtTextOut(2 + (y & 7), y, vcl::ETO_CLIPPED, &clip, text);
              c.TextOut(60 + (y & 3), y + 3, text);
              y += 5;
            }
        }
        {
          const QFont qfont = font.ToQFont();
          const int ascent = QFontMetrics(qfont).ascent();
          int y = -6;
          for (const auto& text : texts)
            for (const vcl::TColor colour : colours) {
              const QString s = QString::fromStdU16String(text);
              QPainter p(&reference.Image());
              p.setFont(qfont);
              p.setPen(vcl::ToQColor(colour));
              p.setClipRect(clip);
              p.drawText(QPoint(2 + (y & 7), y + ascent), s);
              p.setClipping(false);
              p.drawText(QPoint(60 + (y & 3), y + 3 + ascent), s);
              y += 5;
            }
        }
        ASSERT_EQ(canvasImage.Image(), reference.Image());
      }
}

// A canvas on a painter of its own leaves its clip, pen and font set between
// outputs; every output must still look as if it had a fresh painter.
TEST(PrintEngineDrawing, OwnPainterCanvasMatchesAFreshPainterPerOutput) {
  PrintTestApp();
  const auto run = [](vcl::TCanvas& c) {
    const QRect clip(10, 10, 40, 12);
    c.Font.Name = QStringLiteral("Arial");
    c.Font.Height = 18;
    c.Font.Color = 0x0000FF;
    c.Brush.Style = vcl::bsClear;
    c.ExtTextOut(5, 8, vcl::ETO_CLIPPED, &clip, u"clipped text");
    c.TextOut(5, 30, u"free text");  // not clipped by the rectangle before
    c.Font.Color = 0x00AA00;
    c.TextOut(5, 50, u"free text");  // the same word in another colour
    const QRect other(60, 30, 30, 30);
    c.ExtTextOut(55, 35, vcl::ETO_CLIPPED | vcl::ETO_OPAQUE, &other, u"opaque");
    c.ExtTextOut(55, 35, vcl::ETO_CLIPPED, &other, u"again");
    c.Pen.Color = 0xFF0000;
    c.Pen.Width = 3;
    c.MoveTo(0, 75);
    c.LineTo(100, 75);  // after a clip: the whole line
    c.Font.Style = vcl::fsUnderline;
    c.Font.Color = 0x000000;
    c.ExtTextOut(2, 78, vcl::ETO_CLIPPED, &clip, u"under");  // outside its clip: nothing
    c.TextOut(2, 80, u"under");
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = 0x00FFFF;
    c.TextOut(50, 80, u"filled");
  };
  vcl::TBitmap fresh(100, 100, vcl::pf24bit);
  fresh.Canvas().Brush.Color = vcl::clWhite;
  fresh.Canvas().FillRect(QRect(0, 0, 100, 100));
  run(fresh.Canvas());

  vcl::TBitmap kept(100, 100, vcl::pf24bit);
  kept.Canvas().Brush.Color = vcl::clWhite;
  kept.Canvas().FillRect(QRect(0, 0, 100, 100));
  {
    QPainter painter(&kept.Image());
    vcl::TCanvas own(&painter, vcl::TCanvas::OwnPainter{});
    run(own);
  }
  EXPECT_EQ(kept.Image(), fresh.Image());
  // The clipped output drew something, and only inside its rectangle.
  bool inside = false, outside = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool ink = fresh.Canvas().Pixel(x, y) != vcl::clWhite;
      (QRect(10, 10, 40, 12).contains(x, y) ? inside : outside) |= ink;
    }
  EXPECT_TRUE(inside);
  EXPECT_FALSE(outside);
}

}  // namespace
