// The edit protocol on real book files: direct and working-copy edits, every
// injected I/O failure and power cut along the way, leftover working
// copies, renames, and records that must never be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include "XEL_FilesSystem.h"
#include "library_test_util.h"
#include "win_file_fault.h"

using namespace librarytest;

namespace {

const Bytes kOptions = Text("reading position 12345");

// A library with a main collection and one book file "a.qlb" in the folder.
struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main;
  XELLibraryFile* book = nullptr;
  Bytes original;

  explicit Shelf(bool fullTransactions, const std::string& name = "a.qlb") {
    main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    if (fullTransactions) library.options.SetInt(XELLibrary::kOptionTransactions, 0);
    MakeBook(dir.File(name), {{u"Text", Text(std::string(3000, 'x'))}});
    original = ReadFile(dir.File(name));
    book = new XELLibraryFile(library, nullptr, main, "0", dir.Wide(name));
  }
  std::string BookPath() const { return win::Utf16ToUtf8(book->path.View()); }

  // One whole edit: a stream of our own, a record change, the record saved;
  // optionally a rename in the middle of it.
  void Edit(const std::string& renameTo = "") {
    book->SetPercent(40);
    book->BeginUpdate(true);
    if (book->missing) return;
    if (!renameTo.empty()) book->RenameFile(dir.Wide(renameTo));
    try {
      XELContainerOpenedFile* f = book->container->CreateFile(u"Options", u"", 1, book->securityContext);
      f->Write(kOptions.data(), static_cast<std::int32_t>(kOptions.size()), 0);
      book->container->CloseFile(f);
    } catch (const XELContainerError&) {
      // A caller whose own write failed abandons the edit.
      book->SetMissing(true);
      return;
    }
    book->SavePubInfo();
    book->EndUpdate();
  }
};

// True when the file is a complete book with the edit, false when it holds
// the original content (its bytes may differ: a failed direct write may have
// left blocks that no directory refers to); fails the test when it is
// neither, or not a book at all.
bool HasEdit(const std::string& path, const Bytes& original) {
  if (ReadFile(path) == original) return false;
  Bytes options;
  std::unique_ptr<XELOpt> record;
  try {
    options = ReadStream(path, u"Options");
    record = ReadPubInfo(path);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a book any more: " << e.what();
    return false;
  }
  EXPECT_EQ(ReadStream(path, u"Text"), Text(std::string(3000, 'x')));
  if (options.empty() && record == nullptr) return false;
  EXPECT_EQ(options, kOptions) << "a changed book must hold the whole edit";
  EXPECT_NE(record, nullptr);
  if (record != nullptr) {
    EXPECT_EQ(record->GetInt(kPubInfoPercent, 0), 40);
  }
  return true;
}

}  // namespace

TEST(LibraryEdit, DirectAndWorkingCopyEditsWriteTheBookAndRenewItsFacts) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full transactions" : "direct");
    Shelf shelf(full);
    XELLibraryFile& book = *shelf.book;
    std::string copy = shelf.dir.File("a.ql~");
    book.SetPercent(40);
    book.BeginUpdate(true);
    ASSERT_FALSE(book.missing);
    EXPECT_EQ(book.openCount, 1);
    EXPECT_EQ(Exists(copy), full);
    EXPECT_EQ(book.workingCopy, full);
    if (full) {
      EXPECT_EQ(win::Utf16ToUtf8(book.container->HostName()), copy);
    }
    XELContainerOpenedFile* f = book.container->CreateFile(u"Options", u"", 1, book.securityContext);
    f->Write(kOptions.data(), static_cast<std::int32_t>(kOptions.size()), 0);
    book.container->CloseFile(f);
    book.SavePubInfo();
    EXPECT_FALSE(book.modified);
    if (full) {
      EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original) << "the book file waits for the commit";
    }
    book.EndUpdate();
    EXPECT_FALSE(book.missing);
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(book.openCount, 0);
    EXPECT_EQ(book.container, nullptr);
    EXPECT_TRUE(HasEdit(shelf.BookPath(), shelf.original));
    EXPECT_EQ(book.fileSize, ReadFile(shelf.BookPath()).size());
    EXPECT_EQ(book.bookSizeText, std::to_string(book.fileSize));
    EXPECT_NE(book.writtenTime, 0u);
    EXPECT_EQ(shelf.library.busy, 0);
  }
}

TEST(LibraryEdit, AnEditStaysOpenForTheReaderAfterACommit) {
  Shelf shelf(true);
  XELLibraryFile& book = *shelf.book;
  book.AddRef();  // the reader's reference
  shelf.Edit();
  ASSERT_FALSE(book.missing);
  ASSERT_NE(book.container, nullptr);
  EXPECT_EQ(win::Utf16ToUtf8(book.container->HostName()), shelf.BookPath());
  // The reader goes on writing into the book file itself.
  XELContainerOpenedFile* f = book.container->CreateFile(u"More", u"", 1, book.securityContext);
  f->Write("abc", 3, 0);
  book.container->CloseFile(f);
  book.Release();
  EXPECT_EQ(ReadStream(shelf.BookPath(), u"More"), Text("abc"));
  EXPECT_FALSE(Exists(shelf.dir.File("a.ql~")));
}

// Every failing file call and every power cut during an edit leaves at the
// book's path either the untouched book or the whole edited one; a record
// whose book lacks the edit stays modified, and nothing is thrown.
TEST(LibraryEdit, InjectedFailuresNeverLoseTheBook) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full transactions" : "direct");
    for (std::int64_t n = 1;; ++n) {
      Shelf shelf(full);
      win::FaultyFileSystem faults;
      {
        win::ScopedFileSystem use(faults);
        faults.FailCall(n);
        shelf.Edit();
      }
      SCOPED_TRACE("failing call " + std::to_string(n));
      bool edited = HasEdit(shelf.BookPath(), shelf.original);
      if (!shelf.book->missing) {
        EXPECT_TRUE(edited);
        EXPECT_FALSE(shelf.book->modified);
        EXPECT_FALSE(Exists(shelf.dir.File("a.ql~")));
      }
      if (!edited) {
        EXPECT_TRUE(shelf.book->modified) << "the change is still to be saved";
      }
      if (!faults.Fired()) break;
      ASSERT_LT(n, 400);
    }
  }
}

TEST(LibraryEdit, PowerCutsDuringAnEditLeaveABook) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full transactions" : "direct");
    std::int64_t total = 0;
    {
      Shelf shelf(full);
      win::FaultyFileSystem counter;
      win::ScopedFileSystem use(counter);
      shelf.Edit();
      total = counter.BytesWritten();
    }
    for (std::int64_t cut = 0; cut <= total; cut += std::max<std::int64_t>(1, total / 40)) {
      Shelf shelf(full);
      win::FaultyFileSystem faults;
      {
        win::ScopedFileSystem use(faults);
        faults.CutAfterBytes(cut);
        shelf.Edit();
      }
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      HasEdit(shelf.BookPath(), shelf.original);
    }
  }
}

TEST(LibraryEdit, AFailedCommitKeepsTheWorkingCopyAndTheChange) {
  Shelf shelf(true);
  win::FaultyFileSystem faults;
  {
    win::ScopedFileSystem use(faults);
    faults.CountOnly(win::FaultyFileSystem::kRename);
    faults.FailCall(1, true);
    shelf.Edit();
  }
  EXPECT_TRUE(shelf.book->missing);
  EXPECT_TRUE(shelf.book->modified);
  EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original);
  EXPECT_TRUE(HasEdit(shelf.dir.File("a.ql~"), shelf.original)) << "the working copy holds the finished edit";
}

TEST(LibraryEdit, LeftoverWorkingCopiesAreRestoredOrSetAside) {
  Shelf shelf(true);
  XELLibraryFile& book = *shelf.book;
  std::string copy = shelf.dir.File("a.ql~");

  // The book file is gone and only its working copy is left: opening the
  // book restores it.
  std::filesystem::rename(shelf.BookPath(), copy);
  book.AddRef();
  EXPECT_FALSE(book.missing);
  EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original);
  EXPECT_FALSE(Exists(copy));
  book.Release();

  // Something that is not a book is never taken for one.
  WriteFile(shelf.dir.File("junk.ql~"), Text("not a book"));
  EXPECT_FALSE(XELLibraryFile::RecoverWorkingCopy(shelf.dir.Wide("junk.qlb")));
  EXPECT_TRUE(Exists(shelf.dir.File("junk.ql~")));

  // A leftover beside a present book is moved aside, not overwritten.
  WriteFile(copy, Text("an older edit"));
  shelf.Edit();
  EXPECT_FALSE(book.missing);
  EXPECT_TRUE(HasEdit(shelf.BookPath(), shelf.original));
  EXPECT_FALSE(Exists(copy));
  EXPECT_EQ(ReadFile(shelf.dir.File("a.ql~1")), Text("an older edit"));
}

TEST(LibraryEdit, RenamesMoveOnlyTheBooksOwnFile) {
  {
    SCOPED_TRACE("during a working-copy edit, to a free name");
    Shelf shelf(true);
    XELLibraryFile& book = *shelf.book;
    book.BeginUpdate(true);
    book.RenameFile(shelf.dir.Wide("b.qlb"));
    EXPECT_EQ(book.path, shelf.dir.Wide("b.qlb"));
    EXPECT_TRUE(Exists(shelf.dir.File("a.qlb"))) << "only the recorded path changes";
    book.SetPercent(40);
    book.SavePubInfo();
    book.EndUpdate();
    EXPECT_FALSE(book.missing);
    EXPECT_FALSE(Exists(shelf.dir.File("a.qlb")));
    EXPECT_FALSE(Exists(shelf.dir.File("a.ql~")));
    EXPECT_EQ(ReadPubInfo(shelf.dir.File("b.qlb"))->GetInt(kPubInfoPercent, 0), 40);
  }
  {
    SCOPED_TRACE("during a working-copy edit, to a name that is taken");
    Shelf shelf(true);
    XELLibraryFile& book = *shelf.book;
    WriteFile(shelf.dir.File("b.qlb"), Text("someone else's file"));
    book.BeginUpdate(true);
    book.RenameFile(shelf.dir.Wide("b.qlb"));
    book.SetPercent(40);
    book.SavePubInfo();
    book.EndUpdate();
    EXPECT_EQ(ReadFile(shelf.dir.File("b.qlb")), Text("someone else's file"));
    EXPECT_EQ(book.path, shelf.dir.Wide("a.qlb")) << "the edit lands on the book's own file";
    EXPECT_FALSE(book.missing);
    EXPECT_EQ(ReadPubInfo(shelf.dir.File("a.qlb"))->GetInt(kPubInfoPercent, 0), 40);
  }
  {
    SCOPED_TRACE("outside an edit");
    Shelf shelf(false, "Tales.qlb");
    XELLibraryFile& book = *shelf.book;
    WriteFile(shelf.dir.File("Tales.ql~"), Text("a working copy of another run"));
    WriteFile(shelf.dir.File("taken.qlb"), Text("taken"));
    book.RenameFile(shelf.dir.Wide("Tales.qlb"));  // the same path: nothing happens
    book.RenameFile(shelf.dir.Wide("TALES.qlb"));  // only the letter case
    EXPECT_EQ(book.path, shelf.dir.Wide("TALES.qlb"));
    EXPECT_EQ(ReadFile(shelf.dir.File("TALES.qlb")), shelf.original);
    EXPECT_FALSE(Exists(shelf.dir.File("Tales.qlb")));
    EXPECT_EQ(ReadFile(shelf.dir.File("Tales.ql~")), Text("a working copy of another run"));
    book.RenameFile(shelf.dir.Wide("sub/Tales.qlb"));  // into a new sub-folder
    EXPECT_EQ(ReadFile(shelf.dir.File("sub/Tales.qlb")), shelf.original);
    book.RenameFile(shelf.dir.Wide("taken.qlb"));  // never over another file
    EXPECT_TRUE(book.missing);
    EXPECT_EQ(book.path, shelf.dir.Wide("sub/Tales.qlb"));
    EXPECT_EQ(ReadFile(shelf.dir.File("taken.qlb")), Text("taken"));
  }
}

TEST(LibraryEdit, SavePubInfoClearsModifiedOnlyAfterTheWrite) {
  Shelf shelf(false);
  XELLibraryFile& book = *shelf.book;
  book.BeginUpdate(false);
  book.SavePubInfo();  // not modified: nothing written
  book.EndUpdate();
  EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original);

  book.SetPercent(70);
  book.BeginUpdate(false);
  win::FaultyFileSystem faults;
  {
    win::ScopedFileSystem use(faults);
    faults.CountOnly(win::FaultyFileSystem::kWrite | win::FaultyFileSystem::kSync);
    faults.FailCall(1, true);
    book.SavePubInfo();
  }
  EXPECT_TRUE(book.missing);
  EXPECT_TRUE(book.modified);
  book.EndUpdate();  // on a missing book: nothing
  EXPECT_EQ(book.openCount, 0);
  EXPECT_EQ(ReadPubInfo(shelf.BookPath()), nullptr);
}

TEST(LibraryEdit, RecordsOfOtherFoldersAndCollectionsAreNeverWritten) {
  Shelf shelf(true);
  std::filesystem::create_directory(shelf.dir.File("books"));
  shelf.library.booksFolder = XELWideString(win::Utf8ToUtf16(shelf.dir.File("books")));
  XELLibraryFile& book = *shelf.book;  // lies beside the books folder, not in it
  EXPECT_FALSE(book.IsWritable());
  book.SetPercent(10);
  book.BeginUpdate(true);
  ASSERT_NE(book.container, nullptr);
  EXPECT_TRUE(book.container->ReadOnly()) << "read, never written";
  EXPECT_THROW(book.container->CreateFile(u"Options", u"", 1, book.securityContext), XELContainerError);
  book.SavePubInfo();
  book.EndUpdate();
  EXPECT_EQ(book.openCount, 0);
  EXPECT_TRUE(book.modified);
  book.RenameFile(shelf.dir.Wide("books/a.qlb"));
  EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original);
  EXPECT_FALSE(Exists(shelf.dir.File("books/a.qlb")));

  MakeBook(shelf.dir.File("books/inside.qlb"), {});
  XELLibraryFile* inside =
      new XELLibraryFile(shelf.library, nullptr, shelf.main, "0", shelf.dir.Wide("books/inside.qlb"));
  EXPECT_TRUE(inside->IsWritable());
  inside->path = shelf.dir.Wide("books/../a.qlb");
  EXPECT_FALSE(inside->IsWritable());

  auto* index = new XELLibraryCollection(shelf.library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
  XELLibraryFile* listed = new XELLibraryFile(shelf.library, nullptr, index, "0", shelf.dir.Wide("books/inside.qlb"));
  listed->BeginUpdate(true);
  EXPECT_EQ(listed->openCount, 0);
  EXPECT_EQ(listed->container, nullptr);
}

TEST(LibraryEdit, StoredNamesBecomePathsOnlyWhenPlain) {
  XELWideString folder(u"/lib/books");
  struct Case {
    std::u16string name;
    std::u16string path;
  } cases[] = {
      {u"Tales.qlb", u"/lib/books/Tales.qlb"},
      {u"../Tales.qlb", u""},
      {u"sub/Tales.qlb", u""},
      {u"C:\\x\\Tales.qlb", u""},
      {u"..", u""},
      {u"", u""},
      {u"/etc/passwd", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XELLibrary::BookPathFromStoredName(folder, XELWideString(c.name)).View(), c.path);
}

TEST(LibraryEdit, SetMissingDropsEveryReferenceAtOnce) {
  Shelf shelf(false);
  XELLibraryFile& book = *shelf.book;
  std::vector<int> calls;
  book.AddRef();
  book.PrepareRead([&](XELLibraryFile*) { calls.push_back(1); });
  book.AddRef();
  book.PrepareRead([&](XELLibraryFile*) { calls.push_back(2); });
  book.AddRef();
  book.SetMissing(true);
  EXPECT_EQ(book.container, nullptr);
  EXPECT_EQ(book.openCount, 0);
  EXPECT_EQ(calls, (std::vector<int>{2, 1})) << "last registered first";
  book.SetMissing(true);  // no change
  book.BeginUpdate(true);
  EXPECT_EQ(book.openCount, 0);
  book.SetMissing(false);
  book.AddRef();
  EXPECT_NE(book.container, nullptr);
  book.Release();
}

// A failing file call anywhere in a rename, inside or outside a working-copy
// edit, leaves the whole book under its old or its new name.
TEST(LibraryEdit, InjectedFailuresDuringRenamesNeverLoseTheBook) {
  for (bool inEdit : {false, true}) {
    SCOPED_TRACE(inEdit ? "during a working-copy edit" : "case-only rename");
    for (std::int64_t n = 1;; ++n) {
      Shelf shelf(inEdit);
      std::string target = inEdit ? "b.qlb" : "A.qlb";
      win::FaultyFileSystem faults;
      {
        win::ScopedFileSystem use(faults);
        faults.FailCall(n);
        if (inEdit) {
          shelf.Edit(target);
        } else {
          shelf.book->RenameFile(shelf.dir.Wide(target));
        }
      }
      SCOPED_TRACE("failing call " + std::to_string(n));
      bool atOld = Exists(shelf.dir.File("a.qlb"));
      bool atNew = Exists(shelf.dir.File(target));
      EXPECT_TRUE(atOld || atNew);
      if (atOld) HasEdit(shelf.dir.File("a.qlb"), shelf.original);
      if (atNew) HasEdit(shelf.dir.File(target), shelf.original);
      if (!shelf.book->missing) {
        EXPECT_TRUE(Exists(win::Utf16ToUtf8(shelf.book->path.View()))) << "the record names where the book is";
      }
      if (!faults.Fired()) break;
      ASSERT_LT(n, 400);
    }
  }
}

TEST(LibraryEdit, BooksOpenForReadingUntilAnEditAndKeepTheirPermissions) {
  for (bool fullTransactions : {false, true}) {
    SCOPED_TRACE(fullTransactions);
    Shelf shelf(fullTransactions);
    XELLibraryFile& book = *shelf.book;
    // The reader holds the book open for reading.
    book.AddRef();
    ASSERT_NE(book.container, nullptr);
    EXPECT_TRUE(book.container->ReadOnly()) << "reading never opens for writing";
    // Its position save is an edit: the open container starts writing.
    shelf.Edit();
    EXPECT_FALSE(book.missing);
    EXPECT_TRUE(HasEdit(shelf.BookPath(), shelf.original));
    ASSERT_NE(book.container, nullptr);
    EXPECT_EQ(book.openCount, 1) << "the reader's reference is left";
    EXPECT_EQ(book.container->FileSize(u"Text", u""), 3000u) << "the reader reads on";
    book.Release();
  }

  // A book the user protected keeps its permissions whatever happens.
  Shelf shelf(false);
  std::filesystem::permissions(shelf.BookPath(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto before = std::filesystem::status(shelf.BookPath()).permissions();
  shelf.book->AddRef();
  shelf.book->Release();
  EXPECT_EQ(std::filesystem::status(shelf.BookPath()).permissions(), before);
  shelf.book->SetPercent(40);
  shelf.book->BeginUpdate(true);
  shelf.book->SavePubInfo();
  shelf.book->EndUpdate();
  EXPECT_EQ(std::filesystem::status(shelf.BookPath()).permissions(), before);
  EXPECT_FALSE(shelf.book->missing);
  if (::geteuid() != 0) {
    // (The superuser may write any file, so only others see it refused.)
    EXPECT_EQ(ReadFile(shelf.BookPath()), shelf.original) << "nothing reached the protected file";
    EXPECT_TRUE(shelf.book->modified) << "kept for a later save";
  }
}

// A book whose last save was cut short (bytes of a half-written save behind
// its last trailer) opens at its last complete state, and the library says
// so as it opens, before any edit writes to it.
TEST(LibraryEdit, ABookRecoveredFromACutShortSaveIsReportedAsItOpens) {
  Shelf s(false);
  Bytes torn = s.original;
  const Bytes tail = Text(std::string(700, 'q'));
  torn.insert(torn.end(), tail.begin(), tail.end());
  WriteFile(s.BookPath(), torn);
  std::vector<XELLibraryFile*> told;
  s.library.onBookRecovered = [&](XELLibraryFile* book) {
    told.push_back(book);
    EXPECT_EQ(ReadFile(s.BookPath()), torn) << "told before anything is written";
  };
  s.book->AddRef();
  ASSERT_NE(s.book->container, nullptr);
  EXPECT_EQ(told, std::vector<XELLibraryFile*>{s.book});
  s.book->Release();
  // An edit then makes the recovered state the book's for good.
  s.Edit();
  EXPECT_FALSE(s.book->missing);
  EXPECT_TRUE(HasEdit(s.BookPath(), s.original));
  told.clear();
  s.book->AddRef();
  EXPECT_TRUE(told.empty());
  s.book->Release();
}
