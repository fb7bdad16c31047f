// Book view in the main window: the page composed on the skin background
// with the open book's text and pictures, and a damaged picture shown as
// its placeholder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XEL_BookPicture.h"
#include "XEL_BookStreams.h"
#include "XEL_Motion.h"
#include "XEL_TextAtom.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// Hands back the application object that WindowsTestApp holds. The tests call it before they build
// a window, because Qt cannot create a widget without an application.
vcl::TApplication& App() {
  return WindowsTestApp();
}

// Reads a whole picture file in binary mode, so that no byte is translated. A file that cannot be
// opened gives an empty result and no error.
Bytes Fixture(const char* name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/pictures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends the low 16 bits with the low byte first: 40 becomes 28 00 in hex. Higher bits are
// dropped.
void Put16(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 2; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// One entry for ImagesStream. The kind is written as it stands and is not checked against the
// bytes, so a test may pair them as it likes.
struct Picture {
  std::uint8_t kind;
  Bytes data;
};

// The "Images" stream: count, data offset, the table (40 x 30 each, no
// names), then the pictures' bytes.
Bytes ImagesStream(const std::vector<Picture>& pictures) {
  // The table is built before the header because the header states where the table ends. An entry
  // takes 2 + 2 + 1 + 4 + 2 = 11 bytes.
  Bytes table;
  for (const Picture& p : pictures) {
    Put16(table, 40);
    Put16(table, 30);
    table.push_back(p.kind);
    Put32(table, static_cast<std::uint32_t>(p.data.size()));
    Put16(table, 0);
  }
  Bytes out;
  Put32(out, static_cast<std::uint32_t>(pictures.size()));
  // The offset counts from the start of the stream: 8 bytes of header plus the table. Three
  // pictures give 8 + 33 = 41.
  Put32(out, static_cast<std::uint32_t>(8 + table.size()));
  out.insert(out.end(), table.begin(), table.end());
  // The bytes follow in table order with no gaps. The table holds sizes but no positions, so a
  // picture starts where the sizes before it add up to; changing the order here would pair entries
  // with the wrong bytes.
  for (const Picture& p : pictures) out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// A book file in a temporary folder together with the library objects needed to open it. The order
// of the members matters: the collection's initializer takes the library, so the library must be
// declared first, and the folder, declared before both, is destroyed after the library.
struct Book {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* record = nullptr;

  // "Hello world", then one paragraph per picture.
  explicit Book(const std::vector<Picture>& pictures, bool bookView = true) {
    TextBuilder t;
    t.Word(u"Hello").Space().Word(u"world").End();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      // The picture's number as four bytes, low byte first. Only the low byte is filled, so this
      // holds for up to 256 pictures.
      const std::uint8_t index[4] = {static_cast<std::uint8_t>(i), 0, 0, 0};
      t.w.Put(kAtomObject, 1, 4, index);
      t.End();
    }
    XELOpt options;
    options.SetInt(kBookOptSubPosition, 0);  // the first line at the top
    options.SetBool(284, bookView);          // last read in book view
    // Both index streams get the same line table from the builder.
    MakeBook(dir.File("book.qlb"), {{u"Text", t.Bytes_()},
                                    {u"Index", t.lines},
                                    {u"IndexRaw", t.lines},
                                    {u"Images", ImagesStream(pictures)},
                                    {u"Options", TreeBytes(options)}});
    // Made last, since it is given the path of the book that MakeBook has just been asked to
    // build.
    record = new XELLibraryFile(library, nullptr, main, "0", dir.Wide("book.qlb"));
  }
};

// A main window in book view on a light grey page skin.
struct BookView {
  TQV_Main main;
  // A reference into the window, so the window has to be declared before it.
  vcl::TBitmap& skin = main.BookSkinPicture;

  BookView() {
    // The window is shown and its events are run before any setting is applied, so that the layout
    // already has its size when ApplyDisplaySettings uses it.
    main.resize(640, 480);
    main.show();
    QCoreApplication::processEvents();
    skin.SetPixelFormat(vcl::pf24bit);
    skin.SetSize(64, 48);
    skin.Image().fill(QColor(200, 200, 200));
    // The skin is painted by hand instead of being read from a folder, so its state has to be set
    // by hand too.
    main.BookSkinState = kSkinLoaded;
    // The settings are changed under the lock and then take effect together through the one
    // ApplyDisplaySettings call after it. The count must return to its old value before that call.
    ++main.Options.UpdateLock;
    main.Options.SetBookMode(1);
    main.Options.SetPropMargins(10);
    main.Options.SetBookFontColor(0x000000);
    main.Options.SetImageUpScale(200);
    --main.Options.UpdateLock;
    main.ApplyDisplaySettings(true);
  }
  // Returns the control's own image, not a copy. The tests call ScrollPaint first so that it holds
  // the current page.
  const QImage& Surface() { return main.Scroll->Picture(); }
  // The screen line of picture `index`, or null.
  const XELRenderScreenLine* PictureLine(int index) {
    // Looking at the first object of a line is enough, because Book gives every picture a
    // paragraph of its own. A line without objects is passed over.
    for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next)
      if (s->Line->first != nullptr && s->Line->first->PictureIndex == index) return s;
    return nullptr;
  }
  // Where picture `index` lands on the surface.
  QRect PictureRect(int index) {
    // A picture narrower than the text is centred: with a text width of 400 and a picture 80 wide
    // the offset is (400 - 80) / 2 = 160. A picture as wide as the text or wider starts at the
    // column's left edge. A picture that is not on the screen gives an empty rectangle, which the
    // callers test for.
    const XELRenderScreenLine* s = PictureLine(index);
    if (s == nullptr) return {};
    const XELRenderLineObject& l = *s->Line;
    const int offset = l.PictureWidth < main.TextWidth ? (main.TextWidth - l.PictureWidth) / 2 : 0;
    return QRect(s->ColumnLeft + offset, s->ColumnY, l.PictureWidth, l.PictureHeight);
  }
};

// Compares channel by channel with a tolerance of 32, since JPEG coding and scaling shift colours
// a little. Against pure red, (230, 20, 10) passes with differences of 25, 20 and 10, while (220,
// 0, 0) fails with 35.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 32 && std::abs(qGreen(a) - qGreen(b)) <= 32 &&
         std::abs(qBlue(a) - qBlue(b)) <= 32;
}

TEST(MainFrame, BookViewDrawsTheTextOfTheOpenBookOnItsPage) {
  App();
  BookView view;
  Book book({});
  ASSERT_EQ(view.main.OpenLibraryBook(book.record), 0);
  ASSERT_NE(view.main.Engine.ScreenLines.first, nullptr) << "the first line is on the page";
  view.main.ScrollPaint();
  const QImage& surface = view.Surface();
  const XELRenderScreenLine& first = *view.main.Engine.ScreenLines.first;
  // The margin of 10 that BookView sets.
  EXPECT_EQ(first.ColumnLeft, 10);
  // Dark ink on the first line, the page's grey elsewhere.
  int ink = 0;
  const XELRenderLineObject& line = *first.Line;
  for (int y = first.ColumnY; y < first.ColumnY + line.TextBottom - line.TextTop; ++y)
    for (int x = 10; x < 200; ++x) ink += qGray(surface.pixel(x, y)) < 100;
  // A count and not a fixed pixel, so the check does not depend on the exact shapes of the
  // letters.
  EXPECT_GT(ink, 20);
  // Five pixels in lies inside the margin of 10, where no text can be.
  EXPECT_EQ(surface.pixel(5, 5), qRgb(200, 200, 200));
  EXPECT_EQ(surface.pixel(320, 400), qRgb(200, 200, 200)) << "nothing below the text";
}

TEST(MainFrame, PicturesOfTheBookAppearAtTheirPlaceAndADamagedOneAsItsPlaceholder) {
  App();
  BookView view;
  // The position in this list is the index that PictureRect looks for: 0 and 1 are the sound
  // pictures, 2 is the damaged one.
  Book book({{kBookPictureJpeg, Fixture("halves.jpg")},
             {kBookPicturePng, Fixture("halves.png")},
             {kBookPictureJpeg, Fixture("text.jpg")}});
  ASSERT_EQ(view.main.OpenLibraryBook(book.record), 0);
  view.main.ScrollPaint();
  const QImage& surface = view.Surface();
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    const QRect r = view.PictureRect(index);
    ASSERT_FALSE(r.isEmpty());
    const int y = r.center().y();
    // The left half is red and the right half blue. Sampling a quarter of the width in from each
    // side keeps clear of the outer edges and of the seam in the middle, where scaling may mix the
    // colours.
    EXPECT_TRUE(Near(surface.pixel(r.left() + r.width() / 4, y), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(surface.pixel(r.right() - r.width() / 4, y), qRgb(0, 0, 255)));
    // Two pixels to the left the plain page must show, so the picture really begins where
    // PictureRect computes it.
    EXPECT_EQ(surface.pixel(r.left() - 2, y), qRgb(200, 200, 200)) << "centred on the page";
  }
  const QRect damaged = view.PictureRect(2);
  ASSERT_FALSE(damaged.isEmpty());
  // Black has to match exactly, while red is counted with the tolerance of Near. For a box of 80 x
  // 60 = 4800 pixels, more than 2400 must be black and fewer than 1200 reddish.
  int black = 0, red = 0;
  for (int y = damaged.top(); y <= damaged.bottom(); ++y)
    for (int x = damaged.left(); x <= damaged.right(); ++x) {
      const QRgb p = surface.pixel(x, y);
      black += p == qRgb(0, 0, 0);
      red += Near(p, qRgb(255, 0, 0));
    }
  EXPECT_GT(black, damaged.width() * damaged.height() / 2) << "the black placeholder box";
  EXPECT_LT(red, damaged.width() * damaged.height() / 4);
}

TEST(MainFrame, TheHighQualityBackgroundArrivesThroughTheWindowsMessage) {
  App();
  BookView view;
  // A checkered skin: its stretched and its resampled backgrounds differ.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      view.skin.Image().setPixel(x, y, (x + y) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  view.main.PrepareBookSkinImages();
  // A deep copy, so the first background stays available for comparison after the window replaces
  // its own.
  const QImage quick = view.main.BookBackground.Image().copy();
  ASSERT_EQ(quick.size(), QSize(view.main.Engine.SurfaceWidth, view.main.Engine.SurfaceHeight));
  // The limit of ten seconds turns a background that never arrives into a failed check instead of
  // an endless loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (view.main.BookBackground.Image() == quick && std::chrono::steady_clock::now() < end) {
    // The finished background is delivered through the event loop, so waiting without running
    // events would never see it. The short sleep leaves the processor to other work between the
    // looks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(view.main.BookBackground.Image(), quick);
  EXPECT_EQ(view.main.BookBackground.Image().size(), quick.size());
  // The stretch copies black and white pixels; the resampling blends them.
  int greys = 0;
  const QImage& hq = view.main.BookBackground.Image();
  for (int x = 0; x < hq.width(); ++x) {
    const int g = qGray(hq.pixel(x, hq.height() / 2));
    // Pure black (0) and pure white (255) are both outside the range, so only blended pixels
    // count. On a row 640 wide, more than 160 of them are needed.
    greys += g > 30 && g < 225;
  }
  EXPECT_GT(greys, hq.width() / 4);
}

TEST(MainFrame, EachTargetFollowsItsOwnMirrorSetting) {
  App();
  BookView view;
  Book book({});
  ASSERT_EQ(view.main.OpenLibraryBook(book.record), 0);
  const int w = view.main.Engine.SurfaceWidth, h = view.main.Engine.SurfaceHeight;
  // Dark ink in the left third of the page, or in the right third.
  auto inkLeft = [&](std::int32_t target) {
    QImage picture(w, h, QImage::Format_BGR888);
    vcl::TCanvas canvas(&picture);
    // Draws one target's frame straight into the picture, without the window's surface in between.
    view.main.ComposeFrame(target, canvas);
    int left = 0, right = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 3; ++x) {
        // The two counts walk inwards from opposite edges: x = 0 looks at column 0 and at column w
        // - 1. The middle third is left out, since it does not tell a mirrored page from a plain
        // one.
        left += qGray(picture.pixel(x, y)) < 100;
        right += qGray(picture.pixel(w - 1 - x, y)) < 100;
      }
    // Ink must be on exactly one side; a blank page fails here, and so does ink in both thirds.
    EXPECT_NE(left > 0, right > 0);
    return left > 0;
  };
  // The short text starts at the left margin, so ink on the right means a mirrored page. The main
  // target is mirrored by mode 1 and the second by mode 2: the pair 1, 1 therefore mirrors the
  // main target alone, and 0, 2 the second alone.
  struct Case {
    std::int32_t mainMode, secondMode;
    bool mainLeft, secondLeft;
  } cases[] = {{0, 1, true, true}, {1, 1, false, true}, {0, 2, true, false}, {1, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mainMode << " " << c.secondMode);
    view.main.TeleMainMode = c.mainMode;
    view.main.TeleSecondMode = c.secondMode;
    EXPECT_EQ(inkLeft(0), c.mainLeft);
    EXPECT_EQ(inkLeft(1), c.secondLeft);
  }
}

TEST(MainFrame, TheScrollBackgroundIsTheViewsSkinAtTheSurfaceWidth) {
  App();
  TQV_Main main;
  main.resize(640, 480);
  main.show();
  QCoreApplication::processEvents();
  main.ApplyDisplaySettings(true);
  const int w = main.Engine.SurfaceWidth;
  ASSERT_GT(w, 100);
  main.ScrollSkinPicture.SetPixelFormat(vcl::pf24bit);
  main.ScrollSkinPicture.SetSize(40, 100);
  main.ScrollSkinPicture.Image().fill(QColor(10, 120, 30));
  main.ScrollSkinState = kSkinLoaded;
  main.PrepareScrollSkinImages();
  // The skin of 40 x 100 is scaled to the surface's width and keeps its proportions: a width of
  // 640 gives a height of 100 * 640 / 40 = 1600.
  EXPECT_EQ(main.View.ScrollSkin.Image().size(), QSize(w, 100 * w / 40));
  EXPECT_EQ(main.View.ScrollSkin.Image().pixel(w / 2, 10), qRgb(10, 120, 30));

  Book book({}, false);
  ASSERT_EQ(main.OpenLibraryBook(book.record), 0);
  main.ScrollPaint();
  // The lower right corner is free of the short text, so the skin's colour must show through
  // there.
  EXPECT_EQ(main.Scroll->Picture().pixel(w - 3, main.Engine.SurfaceHeight - 3), qRgb(10, 120, 30));

  // Without a scroll skin the view has no background rows.
  main.ScrollSkinState = kSkinNone;
  main.PrepareScrollSkinImages();
  EXPECT_EQ(main.View.ScrollSkin.Height(), 0);
}

TEST(MainFrame, ColourCorrectionAndUpscaleValuesReachTheSettings) {
  App();
  TQV_Main main;
  XELOptions& o = main.Options;
  main.RadioGroupColorCorrectionClick(2);
  EXPECT_EQ(o.GetColorCorrection(), 2);
  EXPECT_EQ(main.View.ColorCorrectionScope, 2) << "the view follows through the settings' callback";

  main.TrackBarGammaChange(1);
  // One step of the track bar gives 1.014.
  EXPECT_DOUBLE_EQ(o.GetGamma(), 1.014);
  main.EditGammaChange(QStringLiteral("2"));
  EXPECT_DOUBLE_EQ(o.GetGamma(), 2.0);
  // The first two are numbers outside the accepted range and the last two are no numbers. All of
  // them must leave the earlier value in place.
  for (const char* ignored : {"4.5", "0.2", "x", ""}) {
    main.EditGammaChange(QString::fromLatin1(ignored));
    EXPECT_DOUBLE_EQ(o.GetGamma(), 2.0) << ignored;
  }
  // Written the way the system's locale writes it, so a decimal comma has to be understood as well
  // as the point used above.
  main.EditGammaChange(QLocale::system().toString(1.5));
  EXPECT_DOUBLE_EQ(o.GetGamma(), 1.5);

  main.EditBrightnessChange(QStringLiteral("-40"));
  main.EditContrastChange(QStringLiteral("101"));
  EXPECT_EQ(o.GetBrightness(), -40);
  // 101 is refused, so contrast is still at its starting value.
  EXPECT_EQ(o.GetContrast(), 0);
  main.TrackBarContrastChange(30);
  EXPECT_EQ(o.GetContrast(), 30);

  // 1600 is accepted while 1601 is not, so the upper limit belongs to the range.
  main.EditImageUpScaleChange(QStringLiteral("1600"));
  for (const char* ignored : {"99", "1601", "many"}) main.EditImageUpScaleChange(QString::fromLatin1(ignored));
  EXPECT_EQ(o.GetImageUpScale(), 1600);

  // Filling the page changes nothing.
  ++o.ControlsUpdating;
  // A raised ControlsUpdating marks changes made by the program, which the handler must not store.
  main.TrackBarBrightnessChange(10);
  --o.ControlsUpdating;
  EXPECT_EQ(o.GetBrightness(), -40);
}

}  // namespace

// "Image speed" typed into the speed page's box reaches the measure of the
// text on the screen: a picture line counts as 20 times, once and a
// twentieth of the letters its visible area holds at 0, 50 and 100.
TEST(MainFrame, ImageSpeedTypedOnTheSpeedPageWeighsThePictureOnTheScreen) {
  App();
  TQV_Main main;
  main.resize(800, 600);
  main.show();
  QCoreApplication::processEvents();
  main.SetDefaultOptions(true);
  ++main.Options.UpdateLock;
  main.Options.SetImageUpScale(1000);
  --main.Options.UpdateLock;
  main.ApplyDisplaySettings(true);
  Book book({{kBookPicturePng, Fixture("halves.png")}}, false);
  ASSERT_EQ(main.OpenLibraryBook(book.record), 0);
  main.ScrollPaint();

  // The picture's line and the rows of it the window shows.
  const XELRenderLineObject* picture = nullptr;
  // The book holds a single picture, so the last match is the only one.
  for (const XELRenderParagObject* p = main.Engine.Paragraphs.first; p != nullptr; p = p->next)
    for (const XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
      if (l->PictureWidth > 0 && l->PictureHeight > 0) picture = l;
  ASSERT_NE(picture, nullptr);
  const int height = main.TextHeight > 0 ? main.TextHeight : main.Engine.WindowHeight;
  // The picture's rows clipped to the window. With a height of 500 and a picture from row 40 to
  // 640, this is 500 - 40 = 460.
  const int rows = std::min(height, picture->Y + picture->TextBottom) - std::max(picture->Y + picture->TextTop, 0);
  ASSERT_GT(rows, 0);
  const double letters = static_cast<double>(rows) * picture->PictureWidth * main.SpeedMeasureFactor;
  // At the smallest factor, 0.05, sixty letters still add 3 to the measure, which is more than the
  // tolerance of 1 in the last check.
  ASSERT_GT(letters, 60) << "the picture holds some letters' room";
  // With a picture factor of 0.0 this measures the text alone. It is subtracted below, so that
  // only the picture's share remains.
  const std::int32_t text = XELMeasureVisibleText(main.Engine, height, 0, nullptr, 0.0);

  // The options panel's speed page, its image-speed box typed in.
  QTest::mouseClick(main.ToolButton3, Qt::LeftButton);
  QCoreApplication::processEvents();
  TQV_OptionsPanel& P = *main.PanelOptions;
  // Selects the node whose Data is 256 + 5 and lets the window react, three times at the most,
  // until the box can be seen. The tree is walked with a stack because the nodes are nested.
  for (int i = 0; i < 3 && !P.EditCharsPerSecImage->isVisible(); ++i) {
    std::vector<vcl::TTreeNode*> stack{&P.TreeView->Items()};
    while (!stack.empty()) {
      vcl::TTreeNode* n = stack.back();
      stack.pop_back();
      if (n->Data == reinterpret_cast<void*>(static_cast<std::intptr_t>(256 + 5))) P.TreeView->SetSelected(n);
      for (int k = 0; k < n->Count(); ++k) stack.push_back(n->Item(k));
    }
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(P.EditCharsPerSecImage->isVisible());
  // The image speed goes with the letters' speed: variable speed first.
  QTest::mouseClick(P.RadioButtonVar, Qt::LeftButton, {}, QPoint(5, P.RadioButtonVar->height() / 2));
  ASSERT_EQ(main.Options.GetConstantSpeed(), 0);
  ASSERT_TRUE(P.EditCharsPerSecImage->isEnabled());
  const std::pair<const char*, double> speeds[] = {{"0", 20.0}, {"50", 1.0}, {"100", 0.05}};
  for (const auto& [typed, factor] : speeds) {
    SCOPED_TRACE(typed);
    P.EditCharsPerSecImage->setFocus();
    P.EditCharsPerSecImage->selectAll();
    // The typed text replaces the selected one, and no Enter is pressed: the value has to be
    // stored as the text changes.
    QTest::keyClicks(P.EditCharsPerSecImage, QString::fromLatin1(typed));
    EXPECT_EQ(main.Options.GetCharsPerSecondImage(), std::atoi(typed));
    // The difference is the picture's share. With 200 letters of room it is 4000 at "0", 200 at
    // "50" and 10 at "100"; the tolerance of 1 covers rounding to whole letters.
    EXPECT_NEAR(main.MeasureVisibleText(0, nullptr) - text, letters * factor, 1.0);
  }
}
