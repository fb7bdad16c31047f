// Rewriting the open book from the main window: it is closed, rewritten at
// the new level (and named after the template) and opened again; converting
// an old book.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_LibraryFile.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// The main window and a book "b.qlb" of one paragraph, recorded in the
// library's main collection.
struct OneParagraphBook {
  vcl::TApplication& app = WindowsTestApp();
  TQV_Main main;
  TempDir dir;
  XELLibrary library;
  TextBuilder t;
  XELLibraryFile* book = nullptr;
  OneParagraphBook() {
    auto* shelf = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    t.Word(u"Hello").Space().Word(u"world").End();
    XELOpt options;
    MakeBook(dir.File("b.qlb"),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    book = new XELLibraryFile(library, nullptr, shelf, "0", dir.Wide("b.qlb"));
  }
};

}  // namespace

TEST(MainResave, TheOpenBookIsRewrittenAndOpenedAgain) {
  OneParagraphBook b;
  TQV_Main& main = b.main;
  TempDir& dir = b.dir;
  TextBuilder& t = b.t;
  XELLibraryFile* book = b.book;
  book->author = XELWideString(u"Smith");
  book->title = XELWideString(u"Tales");
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  main.ResaveBook(book, 9, false);
  EXPECT_EQ(main.OpenBook.record, book);  // open again
  EXPECT_FALSE(book->missing);
  // The rewritten book carries its template name and the same text.
  EXPECT_EQ(std::u16string(book->path.View()), std::u16string(dir.Wide("Smith - Tales.qlb").View()));
  EXPECT_FALSE(Exists(dir.File("b.qlb")));
  EXPECT_FALSE(Exists(dir.File("b.tmp")));
  EXPECT_EQ(ReadStream(dir.File("Smith - Tales.qlb"), u"Text"), t.Bytes_());
  EXPECT_EQ(book->compression, 9);
  main.CloseBook();

  // A book that is not open is only rewritten.
  main.ResaveBook(book, 1, false);
  EXPECT_EQ(main.OpenBook.record, nullptr);
  EXPECT_EQ(book->compression, 1);
  EXPECT_EQ(ReadStream(dir.File("Smith - Tales.qlb"), u"Text"), t.Bytes_());
}

TEST(MainResave, SomethingThatIsNotAnOldBookIsNotConverted) {
  WindowsTestApp();
  TQV_Main main;
  TempDir dir;
  WriteFile(dir.File("x.book"), Bytes(100, 7));
  XELWideString newPath;
  EXPECT_EQ(main.ConvertOldBook(dir.Wide("x.book"), newPath), -1);
  EXPECT_TRUE(Exists(dir.File("x.book")));
}

TEST(MainResave, ARewriteWithProgressShowsTheProgressWindow) {
  OneParagraphBook b;
  XELLibraryFile* book = b.book;
  TQV_Main& main = b.main;
  TQV_Progress& window = TQV_Progress::Instance();
  int shownSteps = 0;
  window.Counter = [&] {
    shownSteps += window.isVisible() ? 1 : 0;
    return std::int64_t{0};
  };
  main.ResaveBook(book, 5, true);
  EXPECT_EQ(book->compression, 5);
  EXPECT_GT(shownSteps, 0);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Converting file ..."));
  EXPECT_EQ(window.ProgressBar1->maximum(), 256);
  EXPECT_EQ(window.ProgressBar1->value(), 256);
  EXPECT_FALSE(window.isVisible());
  // Without progress asked for, the window stays hidden.
  shownSteps = 0;
  main.ResaveBook(book, 1, false);
  EXPECT_EQ(shownSteps, 0);
}
