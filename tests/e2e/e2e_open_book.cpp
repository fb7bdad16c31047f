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
#include <cstdlib>
#include <string>
#include <vector>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_BookStreams.h"
#include "e2e_in_process.h"

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

std::string g_screenshot;

const std::vector<std::vector<std::u16string>> kParagraphs = {
    {u"Chapter", u"One"},
    {u"It",      u"was",     u"a",       u"bright",  u"cold", u"day",      u"in",
     u"April,",  u"and",     u"the",     u"clocks",  u"were", u"striking", u"thirteen.",
     u"Winston", u"slipped", u"quickly", u"through", u"the",  u"glass",    u"doors."},
    {u"The", u"hallway", u"smelt", u"of", u"boiled", u"cabbage", u"and", u"old", u"rag", u"mats."},
};

// Ink: a pixel near the text colour (the pages here are far from it).
struct Ink {
  QRgb colour;
  bool operator()(const QImage& image, int x, int y) const {
    const QRgb p = image.pixel(x, y);
    return std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
               std::abs(qBlue(p) - qBlue(colour)) <
           192;
  }
};

int InkIn(const QImage& image, const QRect& r, const Ink& ink) {
  int n = 0;
  const QRect c = r.intersected(image.rect());
  for (int y = c.top(); y <= c.bottom(); ++y)
    for (int x = c.left(); x <= c.right(); ++x) n += ink(image, x, y) ? 1 : 0;
  return n;
}

// Left and right ink columns inside the rectangle; -1 without ink.
std::pair<int, int> InkColumns(const QImage& image, const QRect& r, const Ink& ink) {
  int left = -1, right = -1;
  const QRect c = r.intersected(image.rect());
  for (int x = c.left(); x <= c.right(); ++x)
    for (int y = c.top(); y <= c.bottom(); ++y)
      if (ink(image, x, y)) {
        if (left < 0) left = x;
        right = x;
        break;
      }
  return {left, right};
}

// The reading surface as the X server shows it; it must be the picture the
// view drew.
QImage Grab(TQV_Main& main, const std::string& saveAs) {
  main.Scroll->repaint();
  Pump(300);
  const QRect onScreen(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QImage();
  const QImage shot = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB888);
  if (!saveAs.empty()) shot.save(QString::fromStdString(saveAs));
  EXPECT_EQ(shot.size(), main.Scroll->size());
  const QImage drawn = main.Scroll->Picture().convertToFormat(QImage::Format_RGB888);
  int differing = 0;
  for (int y = 0; y < std::min(shot.height(), drawn.height()); ++y)
    for (int x = 0; x < std::min(shot.width(), drawn.width()); ++x)
      differing += shot.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
  EXPECT_LT(differing, shot.width() * shot.height() / 100) << "the screen does not show the reading surface";
  return shot;
}

// Every word of the lines on screen is where the engine put it (in book view
// inside its page column), as wide as the font draws it, and nothing is
// drawn between the words or after the last one. Returns the text of the
// lines on screen, a line per entry.
std::vector<std::u16string> CheckWords(TQV_Main& main, const QImage& shot, const Ink& ink) {
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = main.CreateTextFont(-1);
  scratch.Canvas().Font.Antialiased = false;
  std::vector<std::u16string> lines;
  const int f = main.Engine.Oversampling;
  const bool book = main.Engine.BookMode;
  for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next) {
    const XELRenderLineObject* l = s->Line;
    if (l == nullptr) continue;
    const int left0 = book ? s->ColumnLeft : 0;
    const int top = book ? s->ColumnY : l->Y;
    const int height = book ? l->TextBottom - l->TextTop : l->Height;
    const int right0 = book ? left0 + main.TextWidth : shot.width();
    if (top < 0 || top + height > shot.height()) continue;
    // Gaps are looked at in the middle half of the line: descenders and
    // accents of the neighbouring lines may reach into its rows.
    const int middle = top + height / 4;
    std::u16string text;
    int previousRight = -1;
    int previousEnd = -1;  // oversampled
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      const std::u16string_view word = w->Text.View();
      if (word.empty() || word == u" ") continue;
      // Words that touch are one word split (a first letter and the rest).
      const bool spaceBefore = previousEnd >= 0 && w->X > previousEnd;
      previousEnd = w->X + w->Width;
      text += (spaceBefore ? u" " : u"") + std::u16string(word);
      const QRect box(left0 + w->X / f - 2, top, w->Width / f + 4, height);
      auto [left, right] = InkColumns(shot, box, ink);
      SCOPED_TRACE(std::string(word.begin(), word.end()));
      EXPECT_GE(left, 0) << "a word on screen has no ink";
      if (left < 0) continue;
      EXPECT_NEAR(right - left + 1, scratch.Canvas().TextWidth(word), 4);
      // A first letter joins the rest of its word; real spaces stay empty.
      if (previousRight >= 0 && spaceBefore) {
        EXPECT_EQ(InkIn(shot, QRect(previousRight + 1, middle, left - previousRight - 1, height / 2), ink), 0);
      }
      previousRight = right;
    }
    EXPECT_EQ(InkIn(shot, QRect(previousRight + 1, middle, right0 - previousRight - 1, height / 2), ink), 0)
        << "after the last word of " << std::string(text.begin(), text.end()) << " from " << previousRight << " to "
        << right0;
    lines.push_back(text);
  }
  return lines;
}

TEST(EndToEnd, AnOpenedBookShowsItsFirstLinesOnTheScreen) {
  App();
  TQV_Main main;
  e2e::ShowStarted(main);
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
  const QImage shot = Grab(main, g_screenshot);
  std::vector<std::u16string> lines = CheckWords(main, shot, Ink{qRgb(0, 0, 0)});
  ASSERT_GE(lines.size(), 4u);
  // The top line is the book's first: the heading, a quarter down the view
  // (a book without a saved position).
  EXPECT_EQ(lines[0], u"Chapter One");
  EXPECT_EQ(lines[1].substr(0, 9), u"It was a ");
  EXPECT_EQ(InkIn(shot, QRect(0, 0, shot.width(), shot.height() / 4 - 2), Ink{qRgb(0, 0, 0)}), 0);

  // The book view: without a skin the page is plain, in the background of
  // the book font's kind (the pale one above), with dark text in its one
  // column.
  ++o.UpdateLock;
  o.SetBookFontWidth(1);
  o.SetBookFontName("Liberation Serif");
  o.SetBookFontSize(20);
  o.SetBookFontColor(0x000000);
  o.SetBookFontColorFirstLetter(0x000000);
  o.SetBookMode(1);
  --o.UpdateLock;
  o.FlushChanges();
  const std::string bookShot =
      g_screenshot.empty() ? std::string() : g_screenshot.substr(0, g_screenshot.size() - 4) + "_book.png";
  const QImage page = Grab(main, bookShot);
  lines = CheckWords(main, page, Ink{qRgb(0, 0, 0)});
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"Chapter One");
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
