/*
 * Checks the canvas text helpers by drawing into small in-memory bitmaps and reading the pixels
 * back, and the field text, item list and bitmap reduction helpers by comparing what they return
 * with literals. Tests that make a bitmap call Gui() first, since fonts need the application
 * object. The drawing tests paint a known background, set the font, draw, and then look for dark
 * pixels, so a position is judged from the ink itself.
 */
#include <gtest/gtest.h>

#include "XEL_CanvasText.h"
#include "render_gui.h"
#include "vcl_language.h"

namespace {

XELWideString W(const char16_t* s) {
  return XELWideString::FromWChars(s);
}

// The leftmost and rightmost columns that hold a dark pixel.
std::pair<int, int> InkColumns(vcl::TBitmap& b, int from, int to) {
  // Both stay -1 when no column in [from, to) holds ink, so a caller can test for absence as well
  // as for position.
  int left = -1, right = -1;
  for (int x = from; x < to; ++x)
    for (int y = 0; y < b.Height(); ++y) {
      const std::uint8_t* p = b.ScanLine(y) + 3 * x;
      // All three channels must be dark: the green fill (0, 255, 0) counts as background, black
      // text as ink.
      if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
        if (left < 0) left = x;
        right = x;
        break;
      }
    }
  return {left, right};
}

}  // namespace

TEST(CanvasText, RightToLeftPutsEachUnitLeftOfThePrevious) {
  Gui();
  vcl::TBitmap bmp(200, 40);
  vcl::TCanvas& c = bmp.Canvas();
  c.Brush.Color = vcl::clWhite;
  c.FillRect(QRect(0, 0, 200, 40));
  c.Font.Name = QStringLiteral("Liberation Mono");
  c.Font.Height = -20;
  c.Font.Color = vcl::clBlack;
  const int w = c.TextWidth(u"a");
  ASSERT_GT(w, 5);
  EXPECT_EQ(c.TextWidth(u"b"), w);
  // Green differs from the white painted above, so a corner pixel shows whether the call itself
  // filled the clip rectangle.
  c.Brush.Color = 0x00FF00;
  XELCanvasTextOutRtl(c, QRect(0, 0, 200, 40), 100, 5, W(u"ab"));
  EXPECT_EQ(c.Brush.Color, 0x00FF00u);  // restored
  EXPECT_EQ(c.Brush.Style, vcl::bsSolid);
  // The clip rectangle was filled with the brush first.
  EXPECT_EQ(c.Pixel(199, 39), 0x00FF00u);
  // x = 100 is the right edge of the first unit: with w = 12, "a" belongs in columns 88 to 99 and
  // "b" in 76 to 87. A missing glyph gives -1 and fails the lower bounds below.
  auto [aLeft, aRight] = InkColumns(bmp, 100 - w, 100);
  auto [bLeft, bRight] = InkColumns(bmp, 100 - 2 * w, 100 - w);
  EXPECT_GE(aLeft, 100 - w);
  EXPECT_GE(bLeft, 100 - 2 * w);
  EXPECT_GT(aRight, 0);
  EXPECT_GT(bRight, 0);
  EXPECT_EQ(InkColumns(bmp, 101, 200).first, -1);  // nothing right of x
}

TEST(CanvasText, TextIsDrawnFromTheTopOfItsCell) {
  Gui();
  vcl::TBitmap bmp(100, 60);
  vcl::TCanvas& c = bmp.Canvas();
  c.Brush.Color = vcl::clWhite;
  c.FillRect(QRect(0, 0, 100, 60));
  c.Font.Name = QStringLiteral("Liberation Sans");
  c.Font.Height = -30;
  c.Font.Color = vcl::clBlack;
  const QSize cell = c.TextExtent(u"H");
  // Drawn at y = 0, so a row number in the scan below is also the distance from the top of the
  // cell.
  XELCanvasTextOut(c, QRect(0, 0, 100, 60), 10, 0, W(u"H"));
  // The capital H stands between the top of the cell and its baseline.
  int top = -1, bottom = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (bmp.ScanLine(y)[3 * x] < 128) {
        if (top < 0) top = y;
        bottom = y;
      }
  EXPECT_GE(top, 0);
  EXPECT_LT(bottom, c.Ascent() + 1);
  EXPECT_GT(cell.height(), 25);
  EXPECT_LT(cell.height(), 45);
}

TEST(CanvasText, FontStyleFromStyleBitsAndLinks) {
  Gui();
  vcl::TBitmap bmp(4, 4);
  vcl::TCanvas& c = bmp.Canvas();
  // Bits 1, 2, 4 and 8 give bold, italic, underline and strike-out; 16 adds nothing. A link of 0
  // or more underlines even without bits, and -1 means no link.
  struct Case {
    std::uint8_t bits;
    int link;
    vcl::TFontStyles want;
  } cases[] = {
      {0, 5, vcl::fsUnderline},
      {16, -1, 0},
      {1 | 2 | 8, -1, vcl::fsBold | vcl::fsItalic | vcl::fsStrikeOut},
      {4, -1, vcl::fsUnderline},
      {0, 0, vcl::fsUnderline},
  };
  for (const auto& k : cases) {
    // Starting with every bit set shows that the call replaces the style instead of adding to it.
    c.Font.Style = 0xFF;
    XELCanvasSetFontStyle(c, k.bits, k.link);
    EXPECT_EQ(c.Font.Style, k.want);
  }
}

TEST(CanvasText, AnsiByInterfaceLanguage) {
  XELWideString out;
  vcl::SetActiveLanguage(2);
  XELAnsiToWideForLanguage("\xC0", out);
  EXPECT_EQ(out.View(), u"\u0410");
  vcl::SetActiveLanguage(1);
  XELAnsiToWideForLanguage("\xC0", out);
  EXPECT_EQ(out.View(), u"\u0154");
  // out still holds the letter from the call before, so this also shows that empty input clears
  // it.
  XELAnsiToWideForLanguage("", out);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(FieldTexts, TrimNamesAndHierarchies) {
  EXPECT_EQ(XELTrimFieldText(W(u"  a\\b  ")).View(), u"a_b");
  EXPECT_TRUE(XELTrimFieldText(W(u"   ")).IsEmpty());
  // The second "smith" goes as a duplicate whatever its case, the first spelling stays, and a
  // backslash inside a name is dropped.
  EXPECT_EQ(XELNormaliseNameList(W(u" Smith\r\n\r\nsmith \nJo\\nes")).View(), u"Smith\r\nJones");
  EXPECT_TRUE(XELNormaliseNameList(W(u"\r\n  \r\n")).IsEmpty());
  // The flag decides only about a closing backslash: true removes it, false keeps it. Empty levels
  // and spaces around levels go either way.
  EXPECT_EQ(XELNormaliseHierarchyName(true, W(u" \\Fiction \\ Fantasy\\\\Epic\\ ")).View(), u"Fiction\\Fantasy\\Epic");
  EXPECT_EQ(XELNormaliseHierarchyName(false, W(u" \\Fiction \\ Fantasy\\\\Epic\\ ")).View(),
            u"Fiction\\Fantasy\\Epic\\");
  EXPECT_EQ(XELNormaliseHierarchyName(true, W(u"a  \\  b")).View(), u"a\\b");
  EXPECT_EQ(XELNormaliseHierarchyList(W(u"A \\ b\r\na\\B\r\n\\\\\r\nc")).View(), u"A\\b\r\nc");
}

TEST(FieldTexts, ItemIdListsAndReducedBitmaps) {
  std::uint8_t list[36] = {};
  // Two items of 20 and 14 bytes, then a two-byte zero size that ends the list: 20 + 14 + 2 = 36.
  list[0] = 20;
  list[20] = 14;
  EXPECT_EQ(XELItemIdListSize(list), 36u);
  EXPECT_EQ(XELItemIdListSize(nullptr), 0u);
  EXPECT_EQ(XELItemIdListSize(list, 30), 0u);  // does not end within the bytes there are
  Gui();
  vcl::TBitmap bmp(100, 50, vcl::pf8bit);
  std::unique_ptr<vcl::TBitmap> owned;
  vcl::TBitmap* reduced = XELCreateReducedBitmap(bmp, 3, owned);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced, owned.get());
  EXPECT_EQ(reduced->Width(), 33);
  EXPECT_EQ(reduced->Height(), 16);
  EXPECT_EQ(reduced->PixelFormat(), vcl::pf8bit);
  // The result must be taken from the returned pointer: with factor 1 nothing is owned, and the
  // reduced bitmap held before is let go.
  EXPECT_EQ(XELCreateReducedBitmap(bmp, 1, owned), &bmp) << "factor 1 is the bitmap itself";
  EXPECT_EQ(owned, nullptr);
}
