// Dispatch by type: the extension table and the DOC probe, book names, the
// copy-in of ready books, the duplicate test and the front-end table.
#include <gtest/gtest.h>

#include <stdexcept>

#include "XEL_LibraryFile.h"
#include "import_test_util.h"

using namespace importtest;

namespace {

using FE = XELImportFrontEnd;

// Records which front end got which source.
struct Calls {
  // In call order; the second half is the name shown for the source, not its path on disk.
  std::vector<std::pair<FE, std::u16string>> seen;
  // Fills the whole table, so a test that wants its own function in one slot must set it after
  // this call. The functions keep a pointer to this object, which must therefore outlive the
  // imports.
  void InstallAll(XELImportPipeline& p) {
    // The index is captured by value, so each slot keeps its own number, and that number is the
    // enum value reported.
    for (std::size_t i = 0; i < p.FrontEnds.size(); ++i)
      p.FrontEnds[i] = [this, i](XELImportPipeline&, const XELImportSource& s) {
        seen.emplace_back(static_cast<FE>(i), std::u16string(s.sourceName.View()));
      };
  }
};

}  // namespace

TEST(ImportDispatch, ExtensionTableAndDocProbe) {
  Fixture f;
  // The NUL is at offset 1023, the last byte of the first 1024, and makes the file a Document. In
  // the next string it is at offset 1024, one byte past them, and the file stays Text.
  const std::string nul1023 = std::string(1023, 'a') + '\0';
  const std::string nul1024 = std::string(1024, 'a') + '\0';
  const struct {
    const char* name;
    // A std::string rather than a C string, because some rows hold NUL bytes that must reach the
    // file.
    std::string content;
    XELImportRoute route;
    FE frontEnd;
  } cases[] = {
      {"a.ePuB", "x", XELImportRoute::FrontEnd, FE::Epub},
      {"a.php", "x", XELImportRoute::FrontEnd, FE::Markup},
      {"a.Fb2", "x", XELImportRoute::FrontEnd, FE::Markup},
      {"a.HTM", "x", XELImportRoute::FrontEnd, FE::Markup},
      {"noextension", "x", XELImportRoute::FrontEnd, FE::Text},
      {"a.xyz", "x", XELImportRoute::FrontEnd, FE::Text},
      {"a.rtf", "x", XELImportRoute::FrontEnd, FE::Rtf},
      {"a.docx", "x", XELImportRoute::FrontEnd, FE::Document},
      {"a.prc", "x", XELImportRoute::FrontEnd, FE::Palm},
      {"a.tcr", "x", XELImportRoute::FrontEnd, FE::Tcr},
      {"a.lit", "x", XELImportRoute::FrontEnd, FE::Lit},
      {"a.chm", "x", XELImportRoute::FrontEnd, FE::Chm},
      {"a.Qlb", "x", XELImportRoute::Book, FE::Text},
      {"a.zIp", "x", XELImportRoute::Archive, FE::Text},
      {"a.ha", "x", XELImportRoute::Archive, FE::Text},
      // ".DOC" by its first bytes.
      {"rtf.doc", "{\\rtf1\\ansi}", XELImportRoute::FrontEnd, FE::Rtf},
      {"six.doc", "{\\rtf1", XELImportRoute::FrontEnd, FE::Text},
      {"word.DOC", std::string("\xD0\xCF\x11\xE0\0\0", 6), XELImportRoute::FrontEnd, FE::Document},
      {"nul1023.doc", nul1023, XELImportRoute::FrontEnd, FE::Document},
      {"nul1024.doc", nul1024, XELImportRoute::FrontEnd, FE::Text},
      {"empty.doc", "", XELImportRoute::FrontEnd, FE::Text},
      {"text.doc", "plain words", XELImportRoute::FrontEnd, FE::Text},
  };
  for (const auto& c : cases) {
    const std::string path = f.Src(c.name);
    WriteFile(path, Bytes(c.content.begin(), c.content.end()));
    // No row expects Count, so a FrontEnd route that left this argument unset would fail the
    // comparison below.
    FE frontEnd = FE::Count;
    EXPECT_EQ(XELImportRouteFor(W(path), frontEnd), c.route) << c.name;
    // Rows routed to Book or Archive carry FE::Text just to fill the field; it is not compared.
    if (c.route == XELImportRoute::FrontEnd) {
      EXPECT_EQ(frontEnd, c.frontEnd) << c.name;
    }
  }
  // The test writes no missing.doc: a file that cannot be read probes as 1 instead of throwing.
  EXPECT_EQ(XELImportProbeDocFile(W(f.Src("missing.doc"))), 1);
}

TEST(ImportDispatch, FilesReachTheirFrontEndWithTheOriginalRemembered) {
  Fixture f;
  Calls calls;
  calls.InstallAll(f.pipeline);
  XELWideString original;
  // Replaces the Epub recorder, so it has to come after InstallAll. It also copies OriginalPath
  // while the front end runs, which is when a front end would read it.
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::Epub)] = [&](XELImportPipeline& p, const XELImportSource& s) {
    calls.seen.emplace_back(FE::Epub, std::u16string(s.sourceName.View()));
    original = p.OriginalPath;
  };
  WriteFile(f.Src("b.EPUB"), Bytes{1, 2});
  // The shown name differs from the path on purpose: the front end must get the first, and
  // OriginalPath must hold the second.
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("b.EPUB")), XELWideString(u"shown name")));
  ASSERT_EQ(calls.seen.size(), 1u);
  EXPECT_EQ(calls.seen[0].first, FE::Epub);
  EXPECT_EQ(calls.seen[0].second, u"shown name");
  EXPECT_EQ(U(original), f.Src("b.EPUB"));
  EXPECT_FALSE(f.pipeline.Log.ErrorsLogged);

  // Without "save the original" the path is not remembered.
  f.library.options.SetInt(XELImportPipeline::kOptionSaveOriginal, 0);
  // Cleared so that a path left by the first import cannot be mistaken for a new one. The local
  // copy still holds the old path, so finding it empty below also shows that the front end ran
  // again.
  f.pipeline.OriginalPath.Clear();
  f.pipeline.ImportFileByType(W(f.Src("b.EPUB")), W(f.Src("b.EPUB")));
  EXPECT_TRUE(original.IsEmpty());
}

// Two ways to fail: the Lit slot, for which this test installs nothing, and a Text front end that
// throws. Each gives its own error line.
TEST(ImportDispatch, MissingOrFailingFrontEndsAreLogged) {
  Fixture f;
  WriteFile(f.Src("a.lit"), Bytes{1});
  WriteFile(f.Src("b.txt"), Bytes{1});
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::Text)] = [](XELImportPipeline&, const XELImportSource&) {
    // The exception must not leave ImportFileByType, and its text does not appear in the logged
    // line.
    throw std::runtime_error("broken");
  };
  // True does not mean that the import succeeded: both failing files return it, and the failure
  // shows in the log and in ErrorsLogged.
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("a.lit")), W(f.Src("a.lit"))));
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("b.txt")), W(f.Src("b.txt"))));
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[0], u"ERROR: This file type cannot be imported - " + win::Utf8ToUtf16(f.Src("a.lit")));
  EXPECT_EQ(f.lines[1], u"ERROR: File import error - " + win::Utf8ToUtf16(f.Src("b.txt")));
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

TEST(ImportDispatch, UniqueBookFileNames) {
  Fixture f;
  EXPECT_EQ(f.pipeline.UniqueBookFileName(XELWideString(u"Tale")).View(), u"Tale.qlb");
  WriteFile(f.Book("Tale.qlb"), Bytes{1});
  for (int n = 1; n <= 10; ++n) {
    // Two digits at least, with two spaces after the hyphen: 9 gives "Tale -  09.qlb" and 10 gives
    // "Tale -  10.qlb".
    const std::string expected = "Tale -  " + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".qlb";
    const XELWideString name = f.pipeline.UniqueBookFileName(XELWideString(u"Tale"));
    EXPECT_EQ(U(name), expected);
    // Takes the name just offered, so the next round must get the next number.
    WriteFile(f.Book(expected), Bytes{1});
  }
  // Anything of the name takes it: a folder (the build's rename onto it
  // would fail), a broken link, the file the builder writes first.
  std::filesystem::create_directories(f.Book("Dir.qlb"));
  EXPECT_EQ(U(f.pipeline.UniqueBookFileName(XELWideString(u"Dir"))), "Dir -  01.qlb");
  // The target does not exist, so a check that followed the link would call the name free.
  std::filesystem::create_symlink(f.Book("nowhere"), f.Book("Link.qlb"));
  EXPECT_EQ(U(f.pipeline.UniqueBookFileName(XELWideString(u"Link"))), "Link -  01.qlb");
  // There is no Half.qlb here; the .tmp file alone makes the name taken.
  WriteFile(f.Book("Half.tmp"), Bytes{1});
  EXPECT_EQ(U(f.pipeline.UniqueBookFileName(XELWideString(u"Half"))), "Half -  01.qlb");
}

TEST(ImportDispatch, ReadyBooksAreCopiedInAndRegistered) {
  Fixture f;
  MakeQlb(f.Src("Tale.qlb"));
  MakeQlb(f.Book("Tale.qlb"));  // the name is taken
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("Tale.qlb")), W(f.Src("Tale.qlb"))));
  ASSERT_NE(f.pipeline.LastImportedBook, nullptr);
  EXPECT_EQ(U(f.pipeline.LastImportedBook->path), f.Book("Tale -  01.qlb"));
  EXPECT_FALSE(f.pipeline.LastImportedBook->missing);
  // The copy is the book (registration adds its stored record to it).
  EXPECT_EQ(librarytest::ReadStream(f.Book("Tale -  01.qlb"), u"Text"),
            librarytest::ReadStream(f.Src("Tale.qlb"), u"Text"));
  // The Tale.qlb already in the books folder was put on disk without being registered, so just the
  // copy counts.
  EXPECT_EQ(f.library.bookCount, 1);
  EXPECT_TRUE(f.lines.empty());
}

TEST(ImportDispatch, FailedCopyIsLoggedAndNotRegistered) {
  Fixture f;
  MakeQlb(f.Src("Tale.qlb"));
  // The source is a good book; the copy fails because its destination folder does not exist.
  f.pipeline.SetBooksFolder(W(f.dir.File("no-such-folder/")));
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("Tale.qlb")), XELWideString(u"Tale.qlb")));
  EXPECT_EQ(f.pipeline.LastImportedBook, nullptr);
  EXPECT_EQ(f.library.bookCount, 0);
  ASSERT_EQ(f.lines.size(), 1u);
  // A failure on the writing side is also reported as a read error, under the shown name and not
  // the full path.
  EXPECT_EQ(f.lines[0], u"ERROR: File read error - Tale.qlb");
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

TEST(ImportDispatch, NotABookIsNotKeptAsOne) {
  Fixture f;
  // The extension sends the file to the copy-in of ready books; its hundred equal bytes are what
  // gets it refused.
  WriteFile(f.Src("Fake.qlb"), Bytes(100, 7));
  f.pipeline.ImportFileByType(W(f.Src("Fake.qlb")), W(f.Src("Fake.qlb")));
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"ERROR: File read error - " + win::Utf8ToUtf16(f.Src("Fake.qlb")));
}

TEST(ImportDispatch, DuplicateTest) {
  Fixture f;
  Calls calls;
  calls.InstallAll(f.pipeline);
  WriteFile(f.Src("a.txt"), Bytes(5, 'x'));
  WriteFile(f.Src("empty.txt"), {});
  // The record's own path is the book, a.qlb. The duplicate test compares fileName and
  // fileSizeText, which describe the source the book was made from.
  auto* present = new XELLibraryFile(f.library, nullptr, f.library.firstCollection, "0", W(f.Book("a.qlb")));
  present->fileName = W(f.Src("A.TXT"));  // case is ignored
  present->fileSizeText = "5";
  auto* emptyOne = new XELLibraryFile(f.library, nullptr, f.library.firstCollection, "0", W(f.Book("e.qlb")));
  emptyOne->fileName = W(f.Src("empty.txt"));
  emptyOne->fileSizeText = "0";
  // The fields were set directly on the records, so the index has to be rebuilt before it can
  // match them. The later steps do the same after each change to a record.
  f.pipeline.RebuildDuplicateIndex();

  // Same name and size: refused with a warning that is an error line.
  EXPECT_TRUE(f.pipeline.ImportFileByType(W(f.Src("a.txt")), W(f.Src("a.txt"))));
  // The file is refused before any front end sees it. The list is not cleared between steps, so
  // each later import that is let through adds one: 1, 2, 3, 4.
  EXPECT_TRUE(calls.seen.empty());
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"WARNING: The file already exists in the library - " + win::Utf8ToUtf16(f.Src("a.txt")));
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
  // An empty file skips the test.
  f.pipeline.ImportFileByType(W(f.Src("empty.txt")), W(f.Src("empty.txt")));
  EXPECT_EQ(calls.seen.size(), 1u);
  // Another size is another book.
  present->fileSizeText = "6";
  f.pipeline.RebuildDuplicateIndex();
  f.pipeline.ImportFileByType(W(f.Src("a.txt")), W(f.Src("a.txt")));
  EXPECT_EQ(calls.seen.size(), 2u);
  // A missing record and a record of an outside index do not count.
  present->fileSizeText = "5";
  // Name and size match again, so the missing flag is all that lets the file through.
  present->missing = true;
  f.pipeline.RebuildDuplicateIndex();
  f.pipeline.ImportFileByType(W(f.Src("a.txt")), W(f.Src("a.txt")));
  EXPECT_EQ(calls.seen.size(), 3u);
  present->missing = false;
  // The index is back to the state that refused the first import, so the fourth call below is due
  // to the option alone.
  f.pipeline.RebuildDuplicateIndex();
  // With the option off the file is imported again.
  f.library.options.SetInt(XELImportPipeline::kOptionSkipDuplicates, 0);
  f.pipeline.ImportFileByType(W(f.Src("a.txt")), W(f.Src("a.txt")));
  EXPECT_EQ(calls.seen.size(), 4u);
}

TEST(ImportDispatch, BooksAddedByTheRunAreDuplicatesOfThemselves) {
  Fixture f;
  MakeQlb(f.Src("Tale.qlb"));
  f.pipeline.ImportFileByType(W(f.Src("Tale.qlb")), W(f.Src("Tale.qlb")));
  XELLibraryFile* book = f.pipeline.LastImportedBook;
  ASSERT_NE(book, nullptr);
  // What the new record says it was made from is in the index at once.
  WriteFile(f.Src("source.txt"), Bytes(3, 'y'));
  book->fileName = W(f.Src("source.txt"));
  book->fileSizeText = "3";
  // Adds this one entry without a rebuild, so a run can recognise the sources of books it has just
  // made.
  f.pipeline.AddToDuplicateIndex(book->fileName, book->fileSizeText);
  // The size comes from the caller as a number and is matched against the stored text "3". The
  // name matches in another case, while size 4 is no duplicate although the name is the same.
  EXPECT_TRUE(f.pipeline.IsDuplicate(W(f.Src("SOURCE.txt")), 3));
  EXPECT_FALSE(f.pipeline.IsDuplicate(W(f.Src("source.txt")), 4));
}

TEST(ImportDispatch, FolderFilesAreListedSortedWithoutFollowingLinks) {
  Fixture f;
  std::filesystem::create_directories(f.Src("b/c"));
  WriteFile(f.Src("b/c/3.txt"), Bytes{1});
  WriteFile(f.Src("a.txt"), Bytes{1});
  WriteFile(f.Src("b/2.txt"), Bytes{1});
  // The link leads to the books folder, which holds elsewhere.txt; following it would add
  // link/elsewhere.txt to the list.
  std::filesystem::create_directory_symlink(f.books, f.Src("link"));
  WriteFile(f.Book("elsewhere.txt"), Bytes{1});
  std::vector<std::string> listed;
  // Kept in the order returned, since the order is part of what is checked. The files were created
  // in a different one.
  for (const XELWideString& p : XELImportFolderFiles(W(f.src))) listed.push_back(U(p));
  EXPECT_EQ(listed, (std::vector<std::string>{f.Src("a.txt"), f.Src("b/2.txt"), f.Src("b/c/3.txt")}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(XELImportFolderFiles(W(f.Src("missing"))).empty());
}
