// A book opened in the main window on a real X server: what the screen shows
// is what the reading view drew, and it is the book's first lines.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot goes (PNG).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <string>
#include <vector>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_BookStreams.h"

using namespace librarytest;

namespace {

std::string g_screenshot;

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_open_book";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) vcl::ProcessMessages();
}

const std::vector<std::vector<std::u16string>> kParagraphs = {
    {u"Chapter", u"One"},
    {u"It", u"was", u"a", u"bright", u"cold", u"day", u"in", u"April,", u"and", u"the", u"clocks", u"were",
     u"striking", u"thirteen.", u"Winston", u"slipped", u"quickly", u"through", u"the", u"glass", u"doors."},
    {u"The", u"hallway", u"smelt", u"of", u"boiled", u"cabbage", u"and", u"old", u"rag", u"mats."},
};

// Dark enough to be the black text on the pale background.
bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

int InkIn(const QImage& image, const QRect& r) {
  int n = 0;
  const QRect c = r.intersected(image.rect());
  for (int y = c.top(); y <= c.bottom(); ++y)
    for (int x = c.left(); x <= c.right(); ++x) n += Ink(image, x, y) ? 1 : 0;
  return n;
}

// Left and right ink columns inside the rectangle; -1 without ink.
std::pair<int, int> InkColumns(const QImage& image, const QRect& r) {
  int left = -1, right = -1;
  const QRect c = r.intersected(image.rect());
  for (int x = c.left(); x <= c.right(); ++x)
    for (int y = c.top(); y <= c.bottom(); ++y)
      if (Ink(image, x, y)) {
        if (left < 0) left = x;
        right = x;
        break;
      }
  return {left, right};
}

TEST(EndToEnd, AnOpenedBookShowsItsFirstLinesOnTheScreen) {
  App();
  TQV_Main main;
  main.resize(640, 400);
  main.show();
  QElapsedTimer waited;
  waited.start();
  while ((main.windowHandle() == nullptr || !main.windowHandle()->isExposed() || main.StartMessagesHandled() == 0) &&
         waited.elapsed() < 10000)
    vcl::ProcessMessages();
  ASSERT_TRUE(main.windowHandle()->isExposed());
  ASSERT_EQ(main.StartMessagesHandled(), 1) << "the start has applied the default settings";

  // Black text on a pale page, as a user would choose it on the options page.
  XELOptions& o = main.Options;
  ++o.UpdateLock;
  o.SetScrollFontWidth(1);  // proportional
  o.SetPropFontName("Liberation Serif");
  o.SetPropFontSize(20);
  o.SetPropFontColor(0x000000);
  o.SetPropFontColorFirstLetter(0x000000);
  o.SetPropBackColor(0xE0F8FF);
  o.SetPropMargins(5);
  o.SetPropInterval(8);
  o.SetPropParagInterval(8);
  --o.UpdateLock;
  o.FlushChanges();

  TempDir dir;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  for (const auto& words : kParagraphs) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) t.Space();
      t.Word(words[i]);
    }
    t.End();
  }
  XELOpt options;
  // The book keeps its spaces as typed: the check below reads them as words.
  options.SetBool(285, false);
  MakeBook(dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  main.Scroll->repaint();
  Pump(300);

  const QRect onScreen(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QImage shot = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB888);
  if (!g_screenshot.empty()) shot.save(QString::fromStdString(g_screenshot));
  ASSERT_EQ(shot.size(), main.Scroll->size());

  // The screen shows the surface's picture.
  const QImage drawn = main.Scroll->Picture().convertToFormat(QImage::Format_RGB888);
  int differing = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
  EXPECT_LT(differing, shot.width() * shot.height() / 100) << "the screen does not show the reading surface";

  // Every word of the lines on screen is where the engine put it, as wide as
  // the font draws it, and nothing is drawn between the words.
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = main.CreateTextFont(-1);
  scratch.Canvas().Font.Antialiased = false;
  int lines = 0, words = 0;
  std::u16string firstLine;
  const int f = main.Engine.Oversampling;
  for (XELRenderParagObject* p = main.Engine.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) {
      if (l->Y < 0 || l->Y + l->Height > shot.height()) continue;
      ++lines;
      const QRect band(0, l->Y, shot.width(), l->Height);
      int previousRight = -1;
      bool spaceBefore = false;
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
        const std::u16string_view text = w->Text.View();
        if (text.empty() || text == u" ") {
          spaceBefore = true;
          continue;
        }
        if (lines == 1) firstLine += (spaceBefore && !firstLine.empty() ? u" " : u"") + std::u16string(text);
        const int x = w->X / f;
        const QRect box(x - 2, l->Y, w->Width / f + 4, l->Height);
        auto [left, right] = InkColumns(shot, box);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        ASSERT_GE(left, 0) << "a word on screen has no ink";
        EXPECT_NEAR(right - left + 1, scratch.Canvas().TextWidth(text), 4);
        // A first letter joins the rest of its word; real spaces stay empty.
        if (previousRight >= 0 && spaceBefore) {
          EXPECT_EQ(InkIn(shot, QRect(previousRight + 1, l->Y, left - previousRight - 1, l->Height)), 0);
        }
        previousRight = right;
        spaceBefore = false;
        ++words;
      }
      EXPECT_EQ(InkIn(shot, QRect(previousRight + 1, band.top(), shot.width() - previousRight - 1, band.height())), 0);
    }
  EXPECT_GE(lines, 3);
  EXPECT_GE(words, 12);
  // The top line is the book's first: the heading, a quarter down the view
  // (a book without a saved position).
  EXPECT_EQ(firstLine, u"Chapter One");
  EXPECT_EQ(InkIn(shot, QRect(0, 0, shot.width(), shot.height() / 4 - 2)), 0);
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
