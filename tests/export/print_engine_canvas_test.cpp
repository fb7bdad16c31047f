// The print engine on the class library's canvas with real fonts: the two
// uses of the program (a touch button's caption on its bitmap, the colour
// dictionary's live preview) and what frames, clipping and fills paint.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "print_engine_app.h"
#include "vcl_graphics.h"

namespace {

// The box of every pixel that differs from the background.
QRect Ink(const QImage& image, vcl::TColor background) {
  // A default QRect is null, and uniting it with the first differing pixel gives that pixel's own
  // box, so an image without ink returns a null QRect. The colour must equal the background
  // exactly, so even the faintest smoothed edge counts as ink.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (vcl::FromQColor(image.pixelColor(x, y)) != background) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(PrintEngineCanvas, TouchCaptionShrinksToFitAndIsCentred) {
  // Fonts need the application object, so this comes before any text is measured. Bitmap, canvas
  // and engine are then declared in this order and destroyed in reverse, so the canvas outlives
  // the engine whose page points at it.
  PrintTestApp();
  const int s = 64;
  const vcl::TColor toolbar = 0x303030;
  vcl::TBitmap bitmap(s, s, vcl::pf24bit);
  bitmap.Canvas().Brush.Color = toolbar;
  bitmap.Canvas().FillRect(QRect(0, 0, s, s));
  XEL_PrintVclCanvas canvas(bitmap.Canvas());
  XEL_PrintEngine engine;
  engine.Clear();
  engine.SetPageSize(s, s, 96);
  auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
  block->State.EscapeChar = u'/';
  block->State.Font.Name = "Arial";
  block->State.Font.Height = 30;
  block->State.Font.Color = 0xC8C8C8;
  // These flags let the engine scale a too wide word down. With 0x03 in their place such a word is
  // broken and keeps its full size, as WordTooWideIsBrokenOrShrunk checks.
  block->State.LayoutFlags = 0x07;
  block->State.Alignment = 1;
  block->State.VerticalAlignment = 1;
  // The text box runs from 2 to 62, which leaves s - 4 = 60 dots each way. The frame is that box
  // grown by the margin on all four sides.
  block->TextRect = {2, 2, s - 2, s - 2};
  block->FrameRect = {2 - block->State.Margin, 2 - block->State.Margin, s - 2 + block->State.Margin,
                      s - 2 + block->State.Margin};
  EXPECT_EQ(block->SetText(u"Bookmarks"), 0);
  block->Draw();
  EXPECT_LT(block->Shrink, 1.0);
  ASSERT_EQ(block->Words().size(), 1u);
  const auto& word = block->Words().front();
  EXPECT_LE(word.Width, s - 4);
  // Centred both ways (the odd dot goes right and down).
  EXPECT_EQ(word.X - 2, (s - 4 - word.Width) / 2);
  // A word's Y counts from the top of the laid-out text, so VerticalOffset must be added to get a
  // row of the bitmap. Integer division decides the odd dot: with 3 dots free, 1 goes above and 2
  // below.
  EXPECT_EQ(block->VerticalOffset + word.Y - 2, (s - 4 - word.Height) / 2);

  // The same text drawn alone at that place and height looks the same.
  vcl::TBitmap alone(s, s, vcl::pf24bit);
  alone.Canvas().Brush.Color = toolbar;
  alone.Canvas().FillRect(QRect(0, 0, s, s));
  alone.Canvas().Brush.Style = vcl::bsClear;
  alone.Canvas().Font.Name = QStringLiteral("Arial");
  // ActualHeight is the height left after shrinking; the 30 asked for would draw a larger word
  // here and the images could not match.
  alone.Canvas().Font.Height = word.ActualHeight;
  alone.Canvas().Font.Color = 0xC8C8C8;
  alone.Canvas().TextOut(word.X, block->VerticalOffset + word.Y, u"Bookmarks");
  EXPECT_EQ(bitmap.Image(), alone.Image());
  const QRect ink = Ink(bitmap.Image(), toolbar);
  EXPECT_TRUE(QRect(2, 2, s - 4, s - 4).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width();
  // QRect::right() is the last column inside the box, so the right gap is counted from column 61,
  // the last one of the text box. Three dots of slack allow for the blank space beside the outer
  // letters, which belongs to the word's width but is not ink.
  EXPECT_LE(std::abs((ink.left() - 2) - (s - 2 - 1 - ink.right())), 3);

  // A short caption keeps its height.
  EXPECT_EQ(block->SetText(u"A"), 0);
  // Setting a new text on the same block has to start from full size again; the shrink found for
  // the long caption must not carry over.
  EXPECT_EQ(block->Shrink, 1.0);
  engine.Clear();
}

TEST(PrintEngineCanvas, DictionaryPreviewIsJustifiedColouredAndHitTested) {
  PrintTestApp();
  const int w = 300, h = 200;
  vcl::TBitmap box(w, h, vcl::pf24bit);
  const vcl::TColor reading = 0xF0F0F0;
  box.Canvas().Brush.Color = reading;
  box.Canvas().FillRect(QRect(0, 0, w, h));
  XEL_PrintVclCanvas canvas(box.Canvas());
  const std::u16string sample =
      u"The quick brown fox jumps over the lazy dog while the colour dictionary paints every name it knows "
      u"and the mask picks out what it matches.";
  const char16_t esc = XEL_PrintEngine::FreeEscapeChar(sample);
  EXPECT_EQ(esc, 0x80);
  const std::u16string e(1, esc);
  // "fox" in red, "dog" marked with a yellow background.
  std::u16string text = sample;
  // Colours are hex digits in blue, green, red order: 00FFFF is yellow and 0000FF red. The word
  // follows the six digits directly, and a second command behind it puts the usual colour back for
  // the rest of the sample.
  text.replace(text.find(u"dog"), 3, e + u"C00FFFF" + u"dog" + e + u"C" + u"F0F0F0");
  text.replace(text.find(u"fox"), 3, e + u"c0000FF" + u"fox" + e + u"c000000");

  XEL_PrintEngine engine;
  engine.Clear();
  engine.SetPageSize(w, h, 96);
  auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
  block->State.EscapeChar = esc;
  block->State.Font.Name = "Arial";
  block->State.Font.Height = 16;
  block->State.Font.Color = 0x000000;
  block->State.Font.BackColor = reading;
  // Cells are painted in the background colour, which equals the bitmap's own, so the marked word
  // is the one whose cell stands out.
  block->State.Font.Style = kPrintBackFill;
  block->State.LayoutFlags = 0x01;
  block->State.ParagraphSpacing = 0.4;
  block->State.Alignment = 3;
  block->State.FrameStyle = 4;
  block->TextRect = {5, 5, w - 5, h - 5};
  block->FrameRect = block->TextRect;
  EXPECT_EQ(block->SetText(text), 0);
  block->Draw();

  // Every line but the last ends at the right edge; the last does not.
  std::vector<std::int32_t> lineRight;
  std::int32_t lastY = INT32_MIN;
  for (const auto& word : block->Words()) {
    if (!word.HasText) continue;
    // The words come in line order and share one Y within a line here, so a changed Y opens a new
    // entry. Later words of the line overwrite it, leaving the right end of the last one.
    if (word.Y != lastY) lineRight.push_back(0);
    lastY = word.Y;
    lineRight.back() = word.X + word.Width;
  }
  ASSERT_GE(lineRight.size(), 3u);
  for (std::size_t i = 0; i + 1 < lineRight.size(); ++i) EXPECT_EQ(lineRight[i], w - 5) << "line " << i;
  EXPECT_LT(lineRight.back(), w - 5);

  // A press at a word's centre finds that word; its colours are painted.
  for (const auto& word : block->Words()) {
    if (!word.HasText) continue;
    const int cx = word.X + word.Width / 2, cy = block->VerticalOffset + word.Y + word.Height / 2;
    const auto* hit = block->WordAt(cx, cy);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Text, word.Text);
    if (word.Text == u"dog") {
      // One dot in from the cell's top left corner the letter d has no stroke, so the background
      // shows there.
      EXPECT_EQ(box.Canvas().Pixel(word.X + 1, block->VerticalOffset + word.Y + 1), 0x00FFFFu);
    }
    if (word.Text == u"fox") {
      // Smoothed edges blend with the background, so the test asks for a single dot of pure red
      // somewhere in the cell.
      bool red = false;
      for (int x = word.X; x < word.X + word.Width; ++x)
        for (int y = word.Y; y < word.Y + word.Height; ++y)
          red |= box.Canvas().Pixel(x, block->VerticalOffset + y) == 0x0000FF;
      EXPECT_TRUE(red);
    }
  }
}

// A white 100 x 60 bitmap with a 60 x 20 frame in its middle, leaving 20 dots around it in which
// bands or text outside the frame can be seen. The members depend on their order: the canvas is
// built from the bitmap, and the page made in the constructor points at the canvas.
struct Framed {
  vcl::TBitmap image{100, 60, vcl::pf24bit};
  XEL_PrintVclCanvas canvas{image.Canvas()};
  XEL_PrintEngine engine;
  XEL_PrintEngine_Page_Text* block;
  Framed() {
    PrintTestApp();
    image.Canvas().Brush.Color = vcl::clWhite;
    image.Canvas().FillRect(QRect(0, 0, 100, 60));
    engine.SetPageSize(100, 60, 96);
    block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
    block->State.EscapeChar = u'/';
    block->State.Font.Name = "Arial";
    block->State.Font.Height = 20;
    block->FrameRect = {20, 20, 80, 40};
    block->TextRect = block->FrameRect;
    block->State.FrameSides = 0xF;
    block->State.FrameWidth = 4;
    block->State.FrameColor = 0x0000FF;
  }
  vcl::TColor At(int x, int y) { return image.Canvas().Pixel(x, y); }
};

TEST(PrintEngineCanvas, FrameStylesPaintTheirBands) {
  // style, then the columns on the frame's left edge that are red and white.
  struct Case {
    std::uint8_t style;
    std::vector<int> red, white;
  };
  // The left edge is at x = 20 and the band is 4 wide. Style 1 lies inside (20 to 23), style 2
  // straddles the edge (18 to 21) and style 3 lies outside (16 to 19). The white columns are the
  // neighbours on either side of the band.
  const Case cases[] = {{1, {20, 23}, {19, 24}}, {2, {18, 21}, {17, 22}}, {3, {16, 19}, {15, 20}}};
  for (const Case& c : cases) {
    Framed f;
    f.block->State.FrameStyle = c.style;
    f.block->SetText(u"");
    f.block->Draw();
    // Row 30 is halfway down the frame, clear of the top and bottom bands, so just the left band
    // is sampled.
    for (int x : c.red) EXPECT_EQ(f.At(x, 30), 0x0000FFu) << int(c.style) << " x " << x;
    for (int x : c.white) EXPECT_EQ(f.At(x, 30), vcl::clWhite) << int(c.style) << " x " << x;
  }
  Framed pen;
  pen.block->State.FrameStyle = 0;
  pen.block->State.FrameWidth = 1;
  // The command replaces the four sides set by the fixture with the top alone, which is why the
  // left edge at x = 20 stays white.
  pen.block->SetText(u"/l0010");
  pen.block->Draw();
  EXPECT_EQ(pen.At(50, 20), 0x0000FFu);  // top
  EXPECT_EQ(pen.At(20, 30), vcl::clWhite);
}

TEST(PrintEngineCanvas, ModeOneClipsAtTheFrameAndFillsPaintCells) {
  Framed f;
  // Style 4 paints no bands although all sides, a width and a colour are set, so the ink measured
  // below comes from the cells and the text.
  f.block->State.FrameStyle = 4;
  f.block->State.LayoutFlags = kPrintNoWrap;
  f.block->SetText(u"/y1//z1//CFF0000/WWWWWWWWWW WWWW");
  f.block->Draw();
  const QRect ink = Ink(f.image.Image(), vcl::clWhite);
  EXPECT_TRUE(QRect(20, 20, 60, 20).contains(ink));
  // The line is far wider than 60 dots and its cells are 20 high like the frame, so the clipped
  // fill covers exactly columns 20 to 79 and rows 20 to 39.
  EXPECT_EQ(ink, QRect(20, 20, 60, 20));  // the blue cells fill the frame
  EXPECT_EQ(f.At(79, 21), 0xFF0000u);

  Framed unclipped;
  unclipped.block->State.FrameStyle = 4;
  unclipped.block->State.LayoutFlags = kPrintNoWrap;
  unclipped.block->SetText(u"WWWWWWWWWW");
  unclipped.block->Draw();
  EXPECT_GT(Ink(unclipped.image.Image(), vcl::clWhite).right(), 80);

  Framed filled;
  filled.block->State.FrameStyle = 4;
  filled.block->State.Font.BackColor = 0x00FF00;
  // The text holds a command and no words, yet the whole frame is filled with the background
  // colour.
  filled.block->SetText(u"/q");
  filled.block->Draw();
  EXPECT_EQ(Ink(filled.image.Image(), vcl::clWhite), QRect(20, 20, 60, 20));
  EXPECT_EQ(filled.At(50, 30), 0x00FF00u);
}

}  // namespace
