// Book-mode frames, colour correction, skin backgrounds and previews, the
// background scaling on the worker pool, and book pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <vector>

#include "XEL_BookPicture.h"
#include "XEL_Frame.h"
#include "XEL_Image.h"
#include "XEL_ScaleTask.h"

namespace {

// --- Colour correction ------------------------------------------------------

struct TableCase {
  // The inputs are handed on as brightness, contrast and gamma. The at fields are the expected
  // table entries at both ends and in the middle of the curve.
  int b, c;
  double g;
  int at0, at128, at255;
};

TEST(ColorCorrection, TableFromBrightnessContrastAndGamma) {
  // Brightness and contrast set the two ends of a straight line, and the entries between are
  // interpolated and rounded. With the ends at 100 and 255, entry 128 is 100 + 128 * 155 / 255 =
  // 177.8, so 178. Gamma 2 takes the square root of the fraction: 255 * sqrt(128 / 255) = 180.7,
  // so 181.
  const TableCase cases[] = {
      {0, 0, 1.0, 0, 128, 255},       // identity
      {100, 0, 1.0, 100, 178, 255},   // brighter: 100 .. 255
      {-100, 0, 1.0, 0, 78, 155},     // darker: 0 .. 155
      {0, -100, 1.0, 100, 128, 155},  // flat: 100 .. 155
      {-100, -100, 1.0, 78, 78, 78},  // the range collapses to 77.5
      {0, 0, 2.0, 0, 181, 255},       // gamma lifts the middle
  };
  for (const TableCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.b << " " << t.c << " " << t.g);
    std::uint8_t table[256] = {};
    // A fresh memo for each row, because a memo that already holds the same values makes the build
    // return false without touching the table.
    XELColorCorrectionMemo memo;
    ASSERT_TRUE(XELBuildColorCorrectionTable(t.b, t.c, table, t.g, memo));
    EXPECT_EQ(table[0], t.at0);
    EXPECT_EQ(table[128], t.at128);
    EXPECT_EQ(table[255], t.at255);
  }
  // Strong contrast clips both ends: entries 0..56 are 0, 199..255 are 255.
  std::uint8_t table[256];
  XELColorCorrectionMemo memo;
  ASSERT_TRUE(XELBuildColorCorrectionTable(0, 100, table, 1.0, memo));
  // Checking an entry on either side of each bend pins exactly where the clipping starts and ends.
  EXPECT_EQ(table[56], 0);
  EXPECT_GT(table[57], 0);
  EXPECT_EQ(table[199], 255);
  EXPECT_LT(table[198], 255);
}

TEST(ColorCorrection, UnchangedOrOutOfRangeValuesLeaveTheTable) {
  std::uint8_t table[256];
  XELColorCorrectionMemo memo;
  ASSERT_TRUE(XELBuildColorCorrectionTable(100, 0, table, 1.0, memo));
  // A rebuild would put 100 back here, so the 7 is a marker that shows whether the table was
  // written.
  table[0] = 7;  // a second build with the same values does no work
  EXPECT_FALSE(XELBuildColorCorrectionTable(100, 0, table, 1.0, memo));
  EXPECT_EQ(table[0], 7);
  // The first element names the tuple type so that the bare braces after it can convert. NaN needs
  // its own case because it compares false with both limits, so a test for "too low or too high"
  // would let it through.
  for (auto [b, c, g] : {std::tuple{101, 0, 1.0}, {0, -101, 1.0}, {0, 0, 4.5}, {0, 0, 0.2}, {0, 0, std::nan("")}}) {
    EXPECT_FALSE(XELBuildColorCorrectionTable(b, c, table, g, memo));
    EXPECT_EQ(table[0], 7);
  }
  // A rejected call must leave the memo alone too. It still has to describe the table as built, or
  // the next valid request could be skipped or repeated wrongly.
  EXPECT_EQ(memo.brightness, 100);
}

TEST(ColorCorrection, GammaTrackBar) {
  // The expected values agree with 4 to the power of position / 100, rounded to three decimals:
  // position 1 gives 1.01396, so 1.014, and the ends give 0.25 and 4. The way back rounds to a
  // whole position: gamma 1.5 lies at 29.2, so 29.
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(1), 1.014);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(-1), 0.986);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(-100), 0.25);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(100), 4.0);
  EXPECT_EQ(XELGammaTrackBarPosition(2.0), 50);
  EXPECT_EQ(XELGammaTrackBarPosition(1.5), 29);
}

// --- Frame composition ------------------------------------------------------

constexpr vcl::TColor kInk = 0x0000FF;  // red
// A TColor holds red in its lowest byte, then green, then blue, the reverse of a QRgb. This value
// is green in either order, but kInk would be blue if read as a QRgb.
constexpr vcl::TColor kSelection = 0x00FF00;
constexpr int kGrey = 100;

// A page of three columns (left 10, 110, 210; top 10; 80 x 80) on a 300 x
// 100 surface; 24 lines of 10 pixels, 8 per column, each with one word of
// full coverage at x 0, 10 pixels wide.
struct Page {
  XELRenderParag e;
  XELRenderParagObject* paragraph = nullptr;
  // Borrowed pointers to lines that belong to the paragraph. They and the paragraph's own link to
  // the engine point into this object, so a Page must not be copied or moved.
  std::vector<XELRenderLineObject*> lines;
  vcl::TBitmap background{300, 100};
  vcl::TBitmap frame{300, 100};

  Page() {
    e.BookMode = true;
    e.Oversampling = 1;
    e.SurfaceWidth = 300;
    e.SurfaceHeight = 100;
    e.Skin.PictureWidth = 300;
    e.Skin.PictureHeight = 100;
    e.Skin.TextWidth = 80;
    for (int left : {10, 110, 210}) e.Skin.AddColumn(left, 10, 80);
    // Has to follow AddColumn and come before the loop below, which reads the scaled column
    // positions. The target size equals the picture size, so the scaled values equal the ones
    // given.
    e.Skin.Scale(300, 100);
    e.WindowWidth = 80;
    e.WindowHeight = 240;
    paragraph = &e.Paragraphs.Append(std::make_unique<XELRenderParagObject>(&e));
    XELSkinColumnObject* column = e.Skin.first;
    for (int i = 0; i < 24; ++i) {
      if (i > 0 && i % 8 == 0) column = column->next;
      XELRenderLineObject& line = paragraph->AddLine(i);
      line.Y = 10 * i;
      line.TextTop = 0;
      line.TextBottom = 10;
      line.Height = 10;
      XELRenderWordObject& word = line.Append();
      word.ImageReady = true;
      word.X = word.PixelX = 0;
      word.Width = 10;
      word.Color = kInk;
      // The sizes are rows, then columns. Each byte is the coverage of one pixel, and 255 lets the
      // ink replace the background completely.
      XELMatrix::XELMatrixSized(word.Images[0], kXELByte, 10, 10);
      for (int y = 0; y < 10; ++y) std::memset(word.Images[0].Row(y), 255, 10);
      auto screen = std::make_unique<XELRenderScreenLine>();
      screen->Engine = &e;
      screen->Line = &line;
      screen->Column = column;
      screen->ColumnLeft = column->ScaledLeftValue;
      screen->ColumnY = column->ScaledTopValue + 10 * (i % 8);
      // The engine's list takes ownership and the line keeps a plain pointer, so line and screen
      // line can find each other.
      line.ScreenLine = &e.ScreenLines.Append(std::move(screen));
      lines.push_back(&line);
    }
    background.Image().fill(QColor(kGrey, kGrey, kGrey));
  }

  // Moves the first words of the two lines to the wanted positions and makes them the ends of the
  // selection. The x values count from the left edge of the column, and the selection ends at endX
  // + endWidth. firstLine must not come after lastLine.
  void Select(int firstLine, int startX, int lastLine, int endX, int endWidth) {
    XELRenderWordObject* a = lines[static_cast<std::size_t>(firstLine)]->first;
    XELRenderLineObject& end = *lines[static_cast<std::size_t>(lastLine)];
    XELRenderWordObject* b = end.first;
    // With a single word for both ends, setting the end position would overwrite the start. The
    // added word is marked ready so that composing does not ask for its image.
    if (firstLine == lastLine) {  // a second word of the line ends it
      b = &end.Append();
      b->ImageReady = true;
    }
    a->X = startX;
    b->X = endX;
    b->Width = endWidth;
    e.SelectionStart = a;
    e.SelectionEnd = b;
  }

  // The settings come by value, so the selection colour can be filled in without changing the
  // caller's copy. An empty render function will do as long as every image is ready.
  void Compose(XELFrameSettings settings, std::function<void(XELRenderWordObject&)> render = {}) {
    settings.selectionColor = kSelection;
    XELComposeFrame(e, background, frame, settings, render);
  }

  QRgb At(int x, int y) const { return frame.Image().pixel(x, y); }
};

// Orders rectangles by y, then x, so that a comparison does not depend on the order in which they
// were produced.
std::vector<QRect> Sorted(std::vector<QRect> rects) {
  std::sort(rects.begin(), rects.end(),
            [](const QRect& a, const QRect& b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
  return rects;
}

TEST(Frame, CorrectionScopeDecidesWhatIsCorrected) {
  std::uint8_t table[256];
  XELColorCorrectionMemo memo;
  // Brightness 100 lifts entry 0 to 100 and the grey 100 to 161. With scope 2 the red ink
  // therefore becomes 255, 100, 100.
  XELBuildColorCorrectionTable(100, 0, table, 1.0, memo);
  const int bg = table[kGrey];
  // If the correction left the grey as it is, scopes 0 and 1 would give the same picture and the
  // cases below would prove nothing.
  ASSERT_NE(bg, kGrey);
  struct Case {
    int scope;
    int background;
    QRgb text;
  } cases[] = {
      {0, kGrey, qRgb(255, 0, 0)},
      {1, bg, qRgb(255, 0, 0)},  // only the background: the ink stays exact
      {2, bg, qRgb(table[255], table[0], table[0])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    Page page;
    XELFrameSettings s;
    s.correctionScope = c.scope;
    s.table = table;
    page.Compose(s);
    EXPECT_EQ(page.At(0, 0), qRgb(c.background, c.background, c.background));
    EXPECT_EQ(page.At(12, 12), c.text) << "the first word of the first column";
    EXPECT_EQ(page.At(25, 12), qRgb(c.background, c.background, c.background)) << "right of the word";
  }
}

TEST(Frame, SelectionAcrossThreeColumns) {
  Page page;
  // From x 20 of line 3 (first column) to x 30 + 10 of line 18 (third column).
  page.Select(3, 20, 18, 30, 10);
  const std::vector<QRect> expected = {
      QRect(210, 10, 80, 20),  // the top of the third column above the last line
      QRect(30, 40, 60, 10),   // the rest of the first line
      QRect(110, 10, 80, 80),  // the whole second column
      QRect(210, 30, 40, 10),  // the start of the last line
      QRect(10, 50, 80, 40),   // the first column below the first line
  };
  EXPECT_EQ(Sorted(XELBookSelectionRects(page.e)), Sorted(expected));
  page.Compose({});
  EXPECT_EQ(page.At(150, 50), qRgb(0, 255, 0));
  EXPECT_EQ(page.At(112, 12), qRgb(255, 0, 0)) << "words are drawn over the selection";
  EXPECT_EQ(page.At(25, 42), qRgb(kGrey, kGrey, kGrey)) << "before the start";
}

TEST(Frame, SelectionInOneColumnAndInOneLine) {
  struct Case {
    int first, startX, last, endX, endWidth;
    std::vector<QRect> rects;
  } cases[] = {
      {3, 20, 3, 40, 5, {QRect(30, 40, 25, 10)}},
      {3, 20, 3, 70, 30, {QRect(30, 40, 60, 10)}},  // cut at the text width
      {1, 20, 4, 40, 5, {QRect(30, 20, 60, 10), QRect(10, 30, 80, 20), QRect(10, 50, 45, 10)}},
      {3, -5, 3, 10, 5, {QRect(10, 40, 15, 10)}},  // no further left than the column
  };
  for (const Case& c : cases) {
    Page page;
    page.Select(c.first, c.startX, c.last, c.endX, c.endWidth);
    EXPECT_EQ(Sorted(XELBookSelectionRects(page.e)), Sorted(c.rects)) << c.first << " " << c.endX;
  }
  Page offScreen;
  offScreen.Select(3, 20, 18, 30, 10);
  // Deletes an object that the engine's list owns. This relies on the screen line taking itself
  // out of the list and clearing the line's pointer as it goes.
  delete offScreen.lines[18]->ScreenLine;
  EXPECT_TRUE(XELBookSelectionRects(offScreen.e).empty()) << "an end off the screen selects nothing";
}

// Turns line 0 into a picture line of the given width, 10 rows of blue,
// made by the frame's render call.
void MakePictureLine(Page& page, int width, int& renders) {
  XELRenderLineObject& line = *page.lines[0];
  // The word stays marked as ready, so what makes the frame call render is the line's missing
  // picture and not a missing word image.
  line.first->PictureIndex = 0;
  line.PictureWidth = width;
  line.PictureHeight = 10;
  page.Compose({}, [&](XELRenderWordObject& w) {
    ++renders;
    XELRenderLineObject& l = *w.Line();
    l.LineImage = std::make_unique<vcl::TBitmap>(l.PictureWidth, l.PictureHeight);
    l.LineImage->Image().fill(QColor(0, 0, 255));
    // The picture is kept twice, as a bitmap and as a matrix made from it, so the matrix has to be
    // built after the fill.
    XELMatrix::FromBitmap(l.LineMatrix, *l.LineImage);
  });
}

TEST(Frame, PicturesAreCentredWhenNarrowerThanTheText) {
  // A wider picture is cut by the row buffer, one pixel wider than the text.
  for (auto [width, first, last] : {std::tuple{40, 30, 69}, {100, 10, 90}}) {
    SCOPED_TRACE(width);
    Page page;
    int renders = 0;
    MakePictureLine(page, width, renders);
    // How often a picture is asked for while composing is left open; what matters is that it is
    // asked for at all.
    EXPECT_GE(renders, 1);
    const QRgb blue = qRgb(0, 0, 255), grey = qRgb(kGrey, kGrey, kGrey);
    // A width of 40 leaves 80 - 40 = 40 pixels free, half on each side, so the picture covers x 30
    // to 69. A width of 100 starts at the column's left edge, 10, and is cut after 81 pixels, at x
    // 90.
    EXPECT_EQ(page.At(first, 15), blue);
    EXPECT_EQ(page.At(last, 15), blue);
    EXPECT_EQ(page.At(first - 1, 15), grey);
    EXPECT_EQ(page.At(last + 1, 15), grey);
  }
}

TEST(Frame, MirrorReversesEveryRow) {
  Page plain, mirrored;
  plain.Compose({});
  XELFrameSettings s;
  s.mirror = true;
  mirrored.Compose(s);
  EXPECT_EQ(mirrored.frame.Image(), plain.frame.Image().mirrored(true, false));
  // Column 12 lands on 287. This fixed pixel also rules out that the two frames match because both
  // are empty.
  EXPECT_EQ(mirrored.At(300 - 1 - 12, 12), qRgb(255, 0, 0));
}

TEST(Frame, WordsNotReadyAreRenderedFirst) {
  Page page;
  XELRenderWordObject& word = *page.lines[9]->first;
  word.ImageReady = false;
  // Drops the old coverage so that a frame composed without rendering could not pass by drawing
  // it.
  word.Images[0].Free();
  int renders = 0;
  page.Compose({}, [&](XELRenderWordObject& w) {
    ++renders;
    XELMatrix::XELMatrixSized(w.Images[0], kXELByte, 10, 5);
    for (int y = 0; y < 10; ++y) std::memset(w.Images[0].Row(y), 255, 5);
    w.ImageReady = true;
  });
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(page.At(110 + 4, 25), qRgb(255, 0, 0));
  EXPECT_EQ(page.At(110 + 5, 25), qRgb(kGrey, kGrey, kGrey));
}

// --- Backgrounds and previews -----------------------------------------------

TEST(SkinBackground, NoSkinIsABlackAreaWithARedCross) {
  vcl::TBitmap box(250, 167);
  XELPaintBookSkinPreview(box, kSkinNone, vcl::TBitmap(0, 0), XELSkinColumn());
  const QImage& im = box.Image();
  for (QPoint p : {QPoint(0, 0), QPoint(249, 0), QPoint(0, 166), QPoint(249, 166), QPoint(125, 83)})
    EXPECT_EQ(im.pixel(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();
  // Both points lie well off the diagonals: in row 10 these pass near x 15 and x 234.
  EXPECT_EQ(im.pixel(125, 10), qRgb(0, 0, 0));
  EXPECT_EQ(im.pixel(10, 83), qRgb(0, 0, 0));
}

TEST(SkinBackground, BookPreviewMarksTheColumnsAsACheckerboard) {
  // The 800 x 600 picture shrinks to 250 x 167. The column's left edge falls at 100 * 250 / 800 =
  // 31.25 and its right edge at 700 * 250 / 800 = 218.75; top and bottom fall at 13.9 and 153.1.
  vcl::TBitmap picture(800, 600);
  picture.Image().fill(QColor(100, 100, 100));
  XELSkinColumn geometry;
  geometry.PictureWidth = 800;
  geometry.PictureHeight = 600;
  geometry.TextWidth = 600;
  geometry.AddColumn(100, 50, 500);
  vcl::TBitmap box(250, 167);
  XELPaintBookSkinPreview(box, kSkinLoaded, picture, geometry);
  const QImage& im = box.Image();
  // The marking shifts the grey 100 by 96 up or down. A pixel is light where x + y is even, as at
  // 32 + 14, and dark where it is odd.
  const QRgb light = qRgb(196, 196, 196), dark = qRgb(4, 4, 4), plain = qRgb(100, 100, 100);
  // Columns 31..218 and rows 14..152 are marked.
  EXPECT_EQ(im.pixel(32, 14), light);
  EXPECT_EQ(im.pixel(31, 14), dark) << "odd + even";
  EXPECT_EQ(im.pixel(218, 152), light);
  EXPECT_EQ(im.pixel(30, 14), plain);
  EXPECT_EQ(im.pixel(219, 14), plain);
  EXPECT_EQ(im.pixel(31, 13), plain);
  EXPECT_EQ(im.pixel(31, 153), plain);
}

TEST(SkinBackground, ErrorPictureIsTiledAndLoadedPictureStretched) {
  vcl::TBitmap error(10, 10);
  error.Image().fill(Qt::white);
  // One odd pixel at the origin makes the tiling visible: it returns at every multiple of 10, and
  // the last tiles are cut at 25.
  error.Image().setPixel(0, 0, qRgb(0, 0, 255));
  vcl::TBitmap box(25, 25);
  XELPaintScrollSkinPreview(box, kSkinError, error);
  for (QPoint p : {QPoint(0, 0), QPoint(10, 0), QPoint(20, 10), QPoint(0, 20)})
    EXPECT_EQ(box.Image().pixel(p), qRgb(0, 0, 255));
  EXPECT_EQ(box.Image().pixel(1, 0), qRgb(255, 255, 255));

  vcl::TBitmap big(100, 100);
  XELDrawSkinBackground(big, kSkinLoaded, error);
  EXPECT_EQ(big.Image().pixel(5, 5), qRgb(0, 0, 255)) << "the marked pixel covers the stretched corner";
  EXPECT_EQ(big.Image().pixel(60, 60), qRgb(255, 255, 255));
}

TEST(SkinBackground, ScrollBackgroundKeepsThePicturesProportions) {
  vcl::TBitmap picture(400, 1000);
  // The width is fitted and the height follows: 1000 * 800 / 400 = 2000. Without a loaded skin the
  // result is simply the given area.
  EXPECT_EQ(XELScrollBackgroundSize(kSkinLoaded, picture, 800, 600), QSize(800, 2000));
  EXPECT_EQ(XELScrollBackgroundSize(kSkinError, picture, 800, 600), QSize(800, 600));
  EXPECT_EQ(XELScrollBackgroundSize(kSkinNone, picture, 800, 600), QSize(800, 600));
  // In proportion this strip would be 16384 * 4000 / 16 = 4096000 pixels high. The height is cut
  // so that 4000 * 10000 stays at 40 million pixels, and the width is kept.
  vcl::TBitmap strip(16, 16384);
  EXPECT_EQ(XELScrollBackgroundSize(kSkinLoaded, strip, 4000, 600), QSize(4000, 10000))
      << "no background beyond the pixel budget of a skin picture";
}

// --- Scaling ----------------------------------------------------------------

TEST(Scaling, HighQualityFallsBackToTheStretchForLowPictures) {
  vcl::TBitmap low(8, 2);
  low.Image().fill(QColor(0, 255, 0));
  vcl::TBitmap target(0, 0);
  // The height comes before the width here, so 20, 40 gives a picture 40 wide and 20 high.
  XELScaleImageInto(low, target, 20, 40, true);
  ASSERT_EQ(target.Image().size(), QSize(40, 20));
  EXPECT_EQ(target.BitsPerPixel(), 24);
  EXPECT_EQ(target.Image().pixel(20, 10), qRgb(0, 255, 0));
}

// A picture far larger than it is shown is sampled down before the
// integrating resampler runs (its cost follows the output): on a smooth
// picture the result stays within a level or two of integrating every pixel.
TEST(Scaling, AFarLargerPictureGivesWhatIntegratingEveryPixelGives) {
  vcl::TBitmap large(0, 0);
  large.SetPixelFormat(vcl::pf24bit);
  large.SetSize(2000, 1600);
  for (int y = 0; y < large.Height(); ++y) {
    std::uint8_t* row = large.ScanLine(y);
    for (int x = 0; x < large.Width(); ++x) {
      // Dividing by the last index lets the ramp reach exactly 255 at the far edge. The first byte
      // grows with x, the second with y, and the third stays flat.
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / 1999);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / 1599);
      row[3 * x + 2] = 90;
    }
  }
  vcl::TBitmap shown(0, 0), every(0, 0);
  XELScaleImageInto(large, shown, 30, 40, true);
  every.SetPixelFormat(vcl::pf24bit);
  every.SetSize(40, 30);
  // The reference goes straight to the resampler, without the sampling step. It takes its size
  // from the target, which is why the target is sized first; 0 means success.
  ASSERT_EQ(XELImage::ResampleBitmap(large, every), 0);
  ASSERT_EQ(shown.Image().size(), QSize(40, 30));
  int worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 3 * 40; ++x) worst = std::max(worst, std::abs(shown.ScanLine(y)[x] - every.ScanLine(y)[x]));
  EXPECT_LE(worst, 2);
}

// Takes a request through both threads: the worker runs Work, which scales and passes the result
// to the main group, and Done then runs inside RunReady on the test's own thread. The result lists
// are filled there and so need no lock.
struct PoolHost {
  // Declared first because the groups below are created from it, and so destroyed after the scaler
  // that points to it.
  XELMultiThread pool;
  XELMultiThreadGroup* main = pool.AddGroup(-256, 0);
  XELMultiThreadGroup* workers = pool.AddGroup(256);
  XELSkinScaler scaler;
  std::vector<std::pair<int, QSize>> delivered;
  std::vector<QRgb> colours;

  PoolHost() {
    // Nothing has to be woken, since WaitFor polls the pool itself.
    pool.SetMainThreadCallback([] {});
    // Exactly one worker: the tests below conclude from a later result that the earlier task is
    // over, which a second worker would break.
    pool.AddWorker();
    scaler.Pool = &pool;
    scaler.WorkerGroup = workers;
    scaler.MainGroup = main;
  }
  static void Work(void* data, XELMultiThreadTask* task) {
    auto* self = static_cast<PoolHost*>(data);
    XELSkinScaler::Scale(task, self->main, &PoolHost::Done, self);
  }
  static void Done(void* data, XELMultiThreadTask* task) {
    auto* self = static_cast<PoolHost*>(data);
    int kind = 0;
    // A task without a result is not recorded, so the number of entries is the number of pictures
    // really delivered.
    if (vcl::TBitmap* picture = XELSkinScaler::Result(task, kind)) {
      self->delivered.emplace_back(kind, picture->Image().size());
      self->colours.push_back(picture->Image().pixel(picture->Width() / 2, picture->Height() / 2));
    }
  }
  // Runs the main thread's part until `n` results came or a few seconds passed.
  void WaitFor(std::size_t n) {
    // A steady clock keeps the limit independent of changes to the system time. On a timeout the
    // loop just ends, and the caller's check of the count reports it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (delivered.size() < n && std::chrono::steady_clock::now() < end) {
      pool.RunReady();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST(Scaling, OnlyTheLastOfTwoQuickRequestsIsDelivered) {
  PoolHost host;
  vcl::TBitmap picture(64, 48);
  picture.Image().fill(QColor(77, 77, 77));
  host.scaler.Request(kScaleBookBackground, picture, 200, 150, &PoolHost::Work, &host);
  // Another kind of background, yet it still replaces the first request, because both go through
  // the same scaler.
  host.scaler.Request(kScaleScrollBackground, picture, 120, 90, &PoolHost::Work, &host);
  host.WaitFor(1);
  // The worker serves its queue in order: the first task is done (or was
  // skipped) before the second, so nothing of it can come later.
  host.pool.RunReady();
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0], std::pair(kScaleScrollBackground, QSize(120, 90)));
  EXPECT_EQ(host.colours[0], qRgb(77, 77, 77)) << "a flat picture stays flat";
}

TEST(Scaling, DroppedRequestDeliversNothing) {
  PoolHost host;
  vcl::TBitmap picture(64, 48);
  host.scaler.Request(kScaleBookBackground, picture, 200, 150, &PoolHost::Work, &host);
  host.scaler.Drop();
  // The link is empty as soon as Drop returns, without waiting for the worker.
  EXPECT_EQ(host.scaler.SkinScaleLink.Get(), nullptr);
  // A later request proves the queue has moved past the dropped one.
  host.scaler.Request(kScaleBookBackground, picture, 20, 10, &PoolHost::Work, &host);
  host.WaitFor(1);
  host.pool.RunReady();
  ASSERT_EQ(host.delivered.size(), 1u);
  // The size differs from the dropped request's 200 x 150, so it shows which of the two arrived.
  EXPECT_EQ(host.delivered[0].second, QSize(20, 10));
}

// --- Book pictures ----------------------------------------------------------

std::vector<std::uint8_t> Fixture(const char* name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/pictures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leaves room for the small colour shifts of lossy JPEG. Alpha is not compared.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
         std::abs(qBlue(a) - qBlue(b)) <= 24;
}

TEST(BookPicture, DecodesEveryShownKindFromRealFiles) {
  const struct {
    const char* file;
    std::uint8_t kind;
  } cases[] = {{"halves.jpg", kBookPictureJpeg},
               {"halves.png", kBookPicturePng},
               {"halves.gif", kBookPictureGif},
               {"halves.bmp", kBookPictureBmp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> bytes = Fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    vcl::TBitmap picture(0, 0);
    ASSERT_TRUE(XELDecodeBookPicture(c.kind, bytes.data(), bytes.size(), picture));
    EXPECT_EQ(picture.BitsPerPixel(), 24);
    ASSERT_EQ(picture.Image().size(), QSize(40, 30));
    // The samples sit five pixels or so from the outer edges, away from the border between the
    // colours, where JPEG would blend them.
    EXPECT_TRUE(Near(picture.Image().pixel(5, 15), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(picture.Image().pixel(35, 15), qRgb(0, 0, 255)));
  }
}

TEST(BookPicture, DamagedOrOversizedPicturesLeaveTheTargetAlone) {
  const struct {
    const char* file;
    std::uint8_t kind;
  } cases[] = {
      {"cut.jpg", kBookPictureJpeg},     // ends inside its data
      {"text.jpg", kBookPictureJpeg},    // no picture at all
      {"wide.png", kBookPicturePng},     // 100000 pixels wide
      {"halves.png", kBookPictureJpeg},  // another format than stored
      {"halves.jpg", 4},                 // a kind that is not shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> bytes = Fixture(c.file);
    // Starts with a size and a colour of its own, so that a decoder which resizes or fills the
    // target before it fails is noticed.
    vcl::TBitmap picture(3, 3);
    picture.Image().fill(QColor(1, 2, 3));
    EXPECT_FALSE(XELDecodeBookPicture(c.kind, bytes.data(), bytes.size(), picture));
    EXPECT_EQ(picture.Image().size(), QSize(3, 3));
    EXPECT_EQ(picture.Image().pixel(1, 1), qRgb(1, 2, 3));
  }
}

TEST(BookPicture, LoadsByIndexAtTheRequestedSize) {
  XELImageList pictures;
  const std::vector<std::uint8_t> jpeg = Fixture("halves.jpg");
  XELImageListObject& first = pictures.Append();
  first.kind = kBookPictureJpeg;
  first.data.Allocate(static_cast<std::uint32_t>(jpeg.size()));
  std::memcpy(first.data.Data(), jpeg.data(), jpeg.size());
  // Holds a kind but no bytes, so the background colour is what this entry can show.
  pictures.Append().kind = kBookPictureMetafile;
  const std::vector<std::uint8_t> low = Fixture("low.jpg");
  XELImageListObject& third = pictures.Append();
  third.kind = kBookPictureJpeg;
  third.data.Allocate(static_cast<std::uint32_t>(low.size()));
  std::memcpy(third.data.Data(), low.data(), low.size());

  XELBookImageSettings settings;
  settings.highQuality = true;
  settings.metafileBack = 0x00FFFF;  // yellow
  // Starts as 8 bit and is used for three loads in turn, so each load has to set the size anew.
  vcl::TBitmap target(0, 0, vcl::pf8bit);
  XELLoadBookImage(pictures, nullptr, target, 60, 80, 0, settings);
  ASSERT_EQ(target.Image().size(), QSize(80, 60));
  EXPECT_TRUE(Near(target.Image().pixel(10, 30), qRgb(255, 0, 0)));
  EXPECT_TRUE(Near(target.Image().pixel(70, 30), qRgb(0, 0, 255)));

  XELLoadBookImage(pictures, nullptr, target, 7, 9, 1, settings);
  ASSERT_EQ(target.Image().size(), QSize(9, 7)) << "a metafile fills the requested size";
  EXPECT_EQ(target.Image().pixel(4, 3), qRgb(255, 255, 0));

  XELLoadBookImage(pictures, nullptr, target, 20, 40, 2, settings);
  ASSERT_EQ(target.Image().size(), QSize(40, 20)) << "2 pixels high: stretched although high quality";
  EXPECT_TRUE(Near(target.Image().pixel(20, 10), qRgb(0, 255, 0)));

  // The indexes just outside 0 to 2. They must give an empty picture, and the change from 8 to 24
  // bit shows that the target was still prepared.
  for (int index : {-1, 3}) {
    vcl::TBitmap empty(0, 0, vcl::pf8bit);
    XELLoadBookImage(pictures, nullptr, empty, 20, 40, index, settings);
    EXPECT_EQ(empty.BitsPerPixel(), 24);
    EXPECT_EQ(empty.Image().size(), QSize(0, 0));
  }
}

}  // namespace
