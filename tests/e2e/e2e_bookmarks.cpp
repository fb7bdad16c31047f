// The bookmarks window over a book open in the main window, on a real X
// server: three bookmarks listed with their percent, the one before the
// reading position selected, its text in the memo; Add Bookmark from the
// main window, the window's Go to moving the text, Close changing nothing.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot goes (PNG).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Bookmarks.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "e2e_in_process.h"

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

std::string g_screenshot;

TEST(EndToEnd, TheBookmarksWindowListsThreeBookmarks) {
  App();
  TQV_Main main;
  e2e::ShowStarted(main);
  ASSERT_TRUE(main.windowHandle()->isExposed());

  TempDir dir;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  for (int p = 0; p < 40; ++p) {
    for (int w = 0; w < 12; ++w) {
      if (w > 0) t.Space();
      t.Word(w == 0 ? u"Paragraph" + std::u16string(1, char16_t(u'A' + p % 26)) : u"words");
    }
    t.End();
  }
  XELOpt options;
  MakeBook(dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("book.qlb"));
  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  Pump(200);

  // At the very start Add Bookmark adds nothing without a selection; a
  // few paragraphs on it takes the screen's first line.
  main.AddBookmark();
  EXPECT_EQ(main.Engine.Bookmarks.count, 0);
  const std::int64_t fourth = main.Engine.ParagraphIndex.PositionAt(3);
  main.GoToTextPosition(fourth);
  Pump(100);
  main.AddBookmark();
  ASSERT_EQ(main.Engine.Bookmarks.count, 1);
  EXPECT_EQ(main.Engine.Bookmarks.first->position, fourth);
  EXPECT_TRUE(main.Engine.Bookmarks.first->text.View().starts_with(u"ParagraphD words words"));
  main.GoToTextPosition(0);
  const std::int32_t end = main.OpenBook.textEnd;
  main.Engine.Bookmarks.Add(end / 2, XELWideString(u"Half way\r\nthrough the book"));
  main.Engine.Bookmarks.Add(end - 10, XELWideString(u"Near the end"));

  TQV_Bookmarks& window = main.BookmarksWindow();
  bool looked = false;
  QTimer::singleShot(0, [&] {
    QElapsedTimer waited;
    waited.start();
    while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) && waited.elapsed() < 10000)
      vcl::ProcessMessages();
    Pump(300);
    QTreeWidget& list = *window.TntListView1;
    EXPECT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(list.topLevelItem(1)->text(0), QStringLiteral("50%"));
    EXPECT_EQ(list.topLevelItem(1)->text(1), QStringLiteral("Half way  through the book"));
    list.setCurrentItem(list.topLevelItem(1));
    EXPECT_EQ(window.TntMemo1->toPlainText(), QStringLiteral("Half way\nthrough the book"));
    Pump(200);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = window.frameGeometry();
    const QImage shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    if (!g_screenshot.empty()) {
      EXPECT_TRUE(shot.save(QString::fromStdString(g_screenshot)));
    }
    EXPECT_GE(shot.width(), 480);
    looked = true;
    window.ToolButtonClose->click();
  });
  const std::int32_t before = main.GetTextPosition();
  EXPECT_EQ(main.ShowBookmarks(), TQV_Bookmarks::mrCancel);
  EXPECT_TRUE(looked);
  EXPECT_EQ(main.GetTextPosition(), before) << "Close moves nothing";

  // Go to the half-way bookmark: the text moves there.
  QTimer::singleShot(0, [&] {
    QTreeWidget& list = *window.TntListView1;
    list.clearSelection();
    list.topLevelItem(1)->setSelected(true);
    window.ToolButtonGoto->click();
  });
  EXPECT_EQ(main.ShowBookmarks(), TQV_Bookmarks::mrOk);
  Pump(200);
  EXPECT_NEAR(main.GetTextPosition(), end / 2, end / 20);
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
