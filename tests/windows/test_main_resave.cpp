// Rewriting the open book from the main window: it is closed, rewritten at
// the new level (and named after the template) and opened again; converting
// an old book.
#include <gtest/gtest.h>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_LibraryFile.h"
#include "windows_test_app.h"

using namespace librarytest;

TEST(MainResave, TheOpenBookIsRewrittenAndOpenedAgain) {
  WindowsTestApp();
  TQV_Main main;
  TempDir dir;
  XELLibrary library;
  auto* shelf = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  t.Word(u"Hello").Space().Word(u"world").End();
  XELOpt options;
  MakeBook(dir.File("b.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* book = new XELLibraryFile(library, nullptr, shelf, "0", dir.Wide("b.qlb"));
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
