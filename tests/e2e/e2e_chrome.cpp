// The reading window's chrome on a real X server: the tool bar with its
// speed gauge and floating status bar as the screen shows them, compared by
// content with what the window composes (the dot-matrix position and clock,
// the book's fields), and the caption with the book's author and title.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the tool bar goes (PNG).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTime>
#include <QToolBar>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

std::string g_screenshot;

// The widget's area as the X server shows it.
QImage Screen(QWidget* w) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The composed glyph string (its used rectangle of the work bitmap).
QImage Glyphs(TQV_Main& main, const std::string& text) {
  const QRect used = main.DrawDigitString(text);
  return main.DigitWork.Image().copy(used).convertToFormat(QImage::Format_RGB32);
}

// Where the picture stands in the image, pixel for pixel; (-1, -1) if nowhere.
QPoint Find(const QImage& image, const QImage& part) {
  for (int y = 0; y + part.height() <= image.height(); ++y)
    for (int x = 0; x + part.width() <= image.width(); ++x) {
      bool same = true;
      for (int py = 0; same && py < part.height(); ++py)
        for (int px = 0; same && px < part.width(); ++px)
          same = (image.pixel(x + px, y + py) & 0xFFFFFF) == (part.pixel(px, py) & 0xFFFFFF);
      if (same) return QPoint(x, y);
    }
  return QPoint(-1, -1);
}

int PixelsNear(const QImage& image, const QRect& r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      n +=
          std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) + std::abs(qBlue(p) - qBlue(colour)) <
                  120
              ? 1
              : 0;
    }
  return n;
}

TEST(EndToEnd, TheToolBarShowsTheGaugeClockAndBookFields) {
  App();
  TQV_Main main;
  main.ProductCaption = "Velloquintarium Professional 9.6.5";
  main.resize(1000, 500);
  e2e::ShowStarted(main);
  main.resize(1000, 500);
  Pump(200);
  ASSERT_TRUE(main.ToolBar1->isVisible());

  XELOptions& o = main.Options;
  o.SetClockMode(0);
  o.SetClock24(1);
  o.SetToolBarTimeColor(0x00FFFF);  // yellow
  o.SetToolBarPercColor(0xFFFF00);  // cyan
  o.SetToolBarTextColor(0xFFFFFF);

  TempDir dir;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  for (int p = 0; p < 40; ++p) {
    for (int w = 0; w < 30; ++w) {
      if (w > 0) t.Space();
      t.Word(u"word");
    }
    t.End();
  }
  XELOpt options;
  MakeBook(dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
  record->fileName = XELWideString(u"book.qlb");
  record->author = XELWideString(u"Anna Author");
  record->title = XELWideString(u"A Title");
  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  main.Options.SetCurrentAuthor(XELWideString(u"Anna Author"));
  main.Options.SetCurrentTitle(XELWideString(u"A Title"));
  main.TimerTimeTimer();
  Pump(300);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Velloquintarium Professional 9.6.5 / Anna Author / A Title"));

  main.ToolBar1->repaint();
  Pump(300);
  const QImage bar = Screen(main.ToolBar1);
  if (!g_screenshot.empty()) bar.save(QString::fromStdString(g_screenshot));
  ASSERT_EQ(bar.size(), main.ToolBar1->size());
  // Mostly the tool bar's colour.
  EXPECT_GT(PixelsNear(bar, bar.rect(), qRgb(32, 64, 64)), bar.width() * bar.height() / 2);

  // The gauge: the book's position at its start, in the percent colour.
  const QImage gauge = Screen(main.PaintBoxToolBarGauge);
  const QPoint position = Find(gauge, Glyphs(main, "c0.0%"));
  EXPECT_GE(position.x(), 0) << "the gauge does not show 0.0%";
  EXPECT_EQ(position.y(), 1);

  // The status bar: the clock at its right edge, in the time colour (the
  // minute may turn meanwhile), and the book's fields at its left.
  const QImage status = Screen(main.PaintBoxToolBarFloat);
  QPoint clock(-1, -1);
  for (int tries = 0; tries < 2 && clock.x() < 0; ++tries)
    clock = Find(status, Glyphs(main, "a" + main.FormatClockTime(false, QTime::currentTime().addSecs(-60 * tries))));
  ASSERT_GE(clock.x(), 0) << "the status bar does not show the clock";
  EXPECT_EQ(clock.y(), 1);
  const QImage clockGlyphs = Glyphs(main, "a" + main.FormatClockTime(false, QTime::currentTime()));
  EXPECT_EQ(clock.x() + clockGlyphs.width() + 10, status.width());
  // White field text left of the clock: labels and values in two rows.
  const int text = PixelsNear(status, QRect(0, 0, clock.x() - 10, status.height()), qRgb(255, 255, 255));
  EXPECT_GT(text, 100) << "no book fields on the status bar";
  const int top = PixelsNear(status, QRect(0, 0, clock.x() - 10, status.height() / 2), qRgb(255, 255, 255));
  EXPECT_GT(top, 30);
  EXPECT_GT(text - top, 30);

  // Hiding the tool bar gives its room to the reading surface.
  const int surface = main.Scroll->height();
  main.HideToolBar1Click();
  Pump(300);
  EXPECT_FALSE(main.ToolBar1->isVisible());
  EXPECT_EQ(main.Scroll->height(), surface + main.ToolBar1->height());
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
