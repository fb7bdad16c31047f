// The main window opening and closing library books: the messages of books
// that cannot be opened, the saved position, the library taking a book back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "XEL_Config.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

vcl::TApplication& App() {
  return WindowsTestApp();
}

struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* Book(const std::string& name) {
    return new XELLibraryFile(library, nullptr, main, "0", dir.Wide(name));
  }
  XELLibraryFile* GoodBook(const std::string& name, XELOpt& options) {
    TextBuilder t;
    t.Word(u"Hello").Space().Word(u"world").End();
    MakeBook(dir.File(name),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    return Book(name);
  }
};

struct Messages {
  std::vector<std::u16string> shown;
  Messages() {
    vcl::SetErrorMessageHandler([this](const std::u16string& t) { shown.push_back(t); });
  }
  ~Messages() { vcl::SetErrorMessageHandler(nullptr); }
};

TEST(MainBook, BooksThatCannotBeOpenedShowTheirMessageAndLeaveNoBook) {
  App();
  TQV_Main main;
  Shelf shelf;
  XELOpt options;
  XELLibraryFile* good = shelf.GoodBook("good.qlb", options);
  ASSERT_EQ(main.OpenLibraryBook(good), 0);

  struct Case {
    const char* file;
    std::u16string message;
  } cases[] = {
      {"missing.qlb", u"The is not the Velloquintarium file"},
      {"notext.qlb", u"The is book is corrupted"},
  };
  MakeBook(shelf.dir.File("notext.qlb"), {{u"Options", TreeBytes(options)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Messages messages;
    XELLibraryFile* record = shelf.Book(c.file);
    EXPECT_EQ(main.OpenLibraryBook(record), 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], c.message);
    EXPECT_FALSE(main.OpenBook.IsOpen());
    EXPECT_EQ(main.OpenBook.lastBookName, XELWideString(win::Utf8ToUtf16(c.file)));
    EXPECT_EQ(record->openCount, 0);
    // What the library does with the result.
    record->SetMissing(true);
    EXPECT_EQ(record->container, nullptr);
  }
  EXPECT_EQ(good->container, nullptr) << "the previous book was closed first";
  EXPECT_EQ(main.Options.GetCurrentCompression(), -1);
}

TEST(MainBook, ClosingSavesTheReadingPositionIntoTheBook) {
  App();
  TQV_Main main;
  Shelf shelf;
  XELOpt options;
  options.SetInt64(kBookOptPosition, 6);
  options.SetInt(kBookOptGoToPages, 40);
  XELLibraryFile* book = shelf.GoodBook("book.qlb", options);
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  EXPECT_EQ(main.Options.TotalPages, 40);
  EXPECT_FALSE(book->lastReadText.empty());
  EXPECT_GT(main.SessionStart, 40000.0) << "the reading session starts with the first book";
  main.Options.PageNumberMode = 2;
  main.OpenBook.bookmarks.Add(3, XELWideString(u"mark"));

  // While the library is busy nothing is written.
  book->library->Enter();
  main.SaveReadingPosition();
  EXPECT_EQ(ReadStream(shelf.dir.File("book.qlb"), u"Options"), TreeBytes(options));
  book->library->Leave();

  // Opening laid the book out: what is saved is the top line of the view,
  // here the book's one line.
  ASSERT_EQ(main.GetTextPosition(), 0);
  // A minute and a half of reading, right to left: the book's record takes
  // both, and its "PubInfo" has them.
  main.SessionStart -= 90.0 / 86400.0;
  main.Options.SetRightToLeft(1);
  main.CloseBook();
  EXPECT_TRUE(book->rightToLeft);
  EXPECT_TRUE(book->readTimeText == "0:01:30" || book->readTimeText == "0:01:31") << book->readTimeText;
  const std::unique_ptr<XELOpt> info = ReadPubInfo(shelf.dir.File("book.qlb"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->GetBool(kPubInfoRightToLeft, false));
  EXPECT_EQ(info->GetAnsiString(kPubInfoReadTime, ""), book->readTimeText);
  EXPECT_FALSE(main.OpenBook.IsOpen());
  EXPECT_EQ(book->openCount, 0);
  Bytes stored = ReadStream(shelf.dir.File("book.qlb"), u"Options");
  XELOpt saved;
  XELOpt::ReadFromMemory(saved, stored.data(), stored.size());
  EXPECT_EQ(saved.Find(kBookOptPosition)->AsInt64(), 0);
  EXPECT_EQ(saved.GetInt(kBookOptGoToMode, 0), 2);
  EXPECT_EQ(saved.GetInt(kBookOptGoToPages, 0), 40);
  ASSERT_NE(saved.Find(kBookOptBookmarks), nullptr);
  EXPECT_EQ(saved.Find(kBookOptBookmarks)->ChildCount(), 1);
}

TEST(MainBook, TheLibraryTakingTheBookBackClosesItWithoutSaving) {
  App();
  TQV_Main main;
  Shelf shelf;
  XELOpt options;
  XELLibraryFile* book = shelf.GoodBook("book.qlb", options);
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  book->SetMissing(true);
  EXPECT_FALSE(main.OpenBook.IsOpen());
  EXPECT_EQ(book->openCount, 0);
  EXPECT_EQ(ReadStream(shelf.dir.File("book.qlb"), u"Options"), TreeBytes(options));
  main.CloseBook();  // harmless now
}

}  // namespace

namespace {

TEST(MainBook, AnOpenedBookIsLaidOutAtItsSavedPosition) {
  App();
  TQV_Main main;
  main.resize(640, 480);
  Shelf shelf;
  XELOpt options;
  options.SetInt64(kBookOptPosition, 0);
  options.SetInt(kBookOptSubPosition, 0x8000);
  XELLibraryFile* book = shelf.GoodBook("book.qlb", options);
  main.Options.SetScrollFontWidth(1);  // proportional: runs the display settings
  ASSERT_GT(main.Engine.SurfaceHeight, 1);
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  ASSERT_NE(main.Engine.Paragraphs.first, nullptr);
  const XELRenderLineObject* line = main.Engine.Paragraphs.first->first;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->StartPos, 0);
  EXPECT_EQ(line->Y, main.Engine.SurfaceHeight / 2) << "the line's top half way down";
  main.CloseBook();
  EXPECT_EQ(main.Engine.Paragraphs.count, 0);
}

}  // namespace

namespace {

std::unique_ptr<XELOpt> StoredOptions(const std::string& path) {
  Bytes stored = ReadStream(path, u"Options");
  auto saved = std::make_unique<XELOpt>();
  XELOpt::ReadFromMemory(*saved, stored.data(), stored.size());
  return saved;
}

// The library renames the open book's file when its author or title is
// edited; the next start opens the book by its new name.
TEST(MainBook, TheOpenBookRenamedByTheLibraryReopensByItsNewName) {
  App();
  TQV_Main main;
  Shelf shelf;
  main.BooksFolder = shelf.dir.Wide("");
  main.show();
  vcl::ProcessMessages();
  ASSERT_GT(main.StartMessagesHandled(), 0);
  XELOpt options;
  XELLibraryFile* book = shelf.GoodBook("old.qlb", options);
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  book->RenameFile(shelf.dir.Wide("Author - New title.qlb"));
  ASSERT_EQ(book->path, shelf.dir.Wide("Author - New title.qlb"));
  main.SaveAllSettings();
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(main.BooksFolder, saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetText(kCfgLastBook, XELWideString()), XELWideString(u"Author - New title.qlb"));
  main.CloseBook();
}

}  // namespace

TEST(MainBook, ALaidOutBookStoresItsTopLineOrItsEnd) {
  App();
  TQV_Main main;
  main.resize(400, 300);
  main.ApplyDisplaySettings(true);
  Shelf shelf;
  XELOpt options;
  XELLibraryFile* book = shelf.GoodBook("book.qlb", options);
  ASSERT_FALSE(main.ComboBoxCompressionCurrent->isEnabled());
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  EXPECT_TRUE(main.ComboBoxCompressionCurrent->isEnabled());
  EXPECT_EQ(main.ComboBoxCompressionCurrent->currentIndex(), main.OpenBook.CompressionLevel());
  ASSERT_NE(main.Engine.Paragraphs.first, nullptr) << "the book is laid out";

  // A book without a stored place opens with its first line a quarter down.
  main.FindText.current = 5;
  main.FindText.words.Append();
  main.CloseBook();
  EXPECT_FALSE(main.ComboBoxCompressionCurrent->isEnabled());
  EXPECT_EQ(main.FindText.current, 0) << "the search starts again in the next book";
  EXPECT_EQ(main.FindText.words.count, 0);
  std::unique_ptr<XELOpt> saved = StoredOptions(shelf.dir.File("book.qlb"));
  EXPECT_EQ(saved->Find(kBookOptPosition)->AsInt64(), 0);
  EXPECT_EQ(saved->GetInt(kBookOptSubPosition, -1), 0x4000);

  // Every line above the window: the reader went past the end.
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  for (XELRenderParagObject* p = main.Engine.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) l->Y -= 100000;
  // Lines moved by hand: the list of lines on screen is rebuilt as a move does.
  main.Engine.ScreenLines.Clear();
  const std::int64_t end = main.OpenBook.textEnd;
  main.CloseBook();
  saved = StoredOptions(shelf.dir.File("book.qlb"));
  EXPECT_EQ(saved->Find(kBookOptPosition)->AsInt64(), end - 1);
  EXPECT_EQ(saved->GetInt(kBookOptSubPosition, -1), 0xC000);
  EXPECT_EQ(book->percent, 100);
}
