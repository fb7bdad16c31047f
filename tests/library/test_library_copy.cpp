// Copying books into a folder: copies equal to their sources, names by the
// template made unique, Global.cfg written only when absent and read back
// by the collection database reader, records keyed by the copies, and a
// failed copy leaving neither a file nor a record.
#include <gtest/gtest.h>

#include <filesystem>

#include "XEL_CollectionDatabase.h"
#include "XEL_Library.h"
#include "XEL_LibraryCopy.h"
#include "XEL_LibraryFile.h"
#include "library_test_util.h"

namespace {

using librarytest::Bytes;
using librarytest::ReadFile;
using librarytest::TempDir;
using librarytest::WriteFile;

// Exercises copying chosen books into a folder, using real files in a temporary directory. A shelf
// writes source files and registers matching records; a test then runs the copy and reads the
// target folder back through the collection database loader, using each record's name to find its
// copy. The directory is declared before the library because members are destroyed in reverse
// order, so the files outlast the library.
struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  // The file is written before its record is made, and the record's size is deliberately unlike
  // the content's length.
  XELLibraryFile* Book(const std::string& name, const std::u16string& title, const Bytes& content) {
    WriteFile(dir.File(name), content);
    XELOpt record;
    record.SetText(kPubInfoTitle, XELWideString(title));
    record.SetText(kPubInfoAuthor, XELWideString(u"&Writer Anna"));
    record.SetUInt(kPubInfoSizeLow, 999999);  // the source's stale size must not travel
    return new XELLibraryFile(library, &record, main, "1", dir.Wide(name));
  }
  // The folder is created on disk before its path is returned. Calling this for a folder that
  // exists is harmless.
  XELWideString Folder(const std::string& name) {
    std::filesystem::create_directories(dir.File(name));
    return dir.Wide(name);
  }
};

// A record's own text value is the file name of its copy, relative to the target folder.
std::string Name(const XELOpt& record) {
  return win::Utf16ToUtf8(record.AsWideString());
}

TEST(LibraryCopy, CopiesEqualTheirSourcesAndTheDatabaseReadsBack) {
  Shelf s;
  XELLibraryFile* a = s.Book("a.qlb", u"Same Title", Bytes{1, 2, 3, 4});
  XELLibraryFile* b = s.Book("b.qlb", u"Same Title", Bytes{9, 8, 7});
  const XELWideString out = s.Folder("out");
  std::vector<std::int32_t> steps;
  // The empty fourth argument leaves the copying to the default routine. Progress reports the
  // number of books done, so two books give 1 and 2.
  const XELCopyBooksResult r =
      XELCopyBooksToFolder(s.library, {a, b}, out, {}, [&](std::int32_t done) { steps.push_back(done); });
  EXPECT_EQ(r.copied, 2);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_TRUE(r.databaseWritten);
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 2}));

  std::unique_ptr<XELOpt> tree = XELLoadCollectionDatabase(true, out);
  const XELOpt* list = tree->Find(kCollectionRecordList);
  // The pointers are dereferenced below, so a missing list has to end the test here.
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ChildCount(), 2);
  const XELOpt* first = list->Find(0);
  const XELOpt* second = list->Find(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Colliding template names: two distinct files, each record keyed by its copy.
  EXPECT_NE(Name(*first), Name(*second));
  EXPECT_EQ(ReadFile(s.dir.File("out/" + Name(*first))), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(ReadFile(s.dir.File("out/" + Name(*second))), (Bytes{9, 8, 7}));
  EXPECT_EQ(win::Utf16ToUtf8(XELLibraryFile::ReadPubInfoText(*first, kPubInfoTitle).View()), "Same Title");
  // The size comes from the copy, 4 bytes here, and not from the 999999 in the source record.
  EXPECT_EQ(first->GetUInt(kPubInfoSizeLow, 0), 4u);
  EXPECT_EQ(second->GetUInt(kPubInfoSizeLow, 0), 3u);
}

TEST(LibraryCopy, AnExistingGlobalCfgStaysAsItWas) {
  Shelf s;
  XELLibraryFile* a = s.Book("a.qlb", u"One", Bytes{1, 2, 3});
  const XELWideString out = s.Folder("out");
  const Bytes old{'o', 'l', 'd'};
  // These three bytes stand in the way of the new database. They must survive unchanged, although
  // the book is still copied.
  WriteFile(s.dir.File("out/Global.cfg"), old);
  const XELCopyBooksResult r = XELCopyBooksToFolder(s.library, {a}, out);
  EXPECT_EQ(r.copied, 1);
  EXPECT_FALSE(r.databaseWritten);
  EXPECT_EQ(ReadFile(s.dir.File("out/Global.cfg")), old);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.File("out"))) files += e.is_regular_file();
  // One copy plus the old Global.cfg; a temporary file left behind would raise the count.
  EXPECT_EQ(files, 2u);
}

TEST(LibraryCopy, AFailedCopyLeavesNoFileAndNoRecord) {
  Shelf s;
  XELLibraryFile* a = s.Book("a.qlb", u"Good", Bytes{1});
  XELLibraryFile* b = s.Book("b.qlb", u"Broken", Bytes{2});
  XELLibraryFile* gone = s.Book("c.qlb", u"Gone", Bytes{3});
  // The record was made while the file existed, so the failure appears only when the copy is
  // attempted.
  std::filesystem::remove(s.dir.File("c.qlb"));
  const XELWideString out = s.Folder("out");
  const XELCopyBooksResult r =
      XELCopyBooksToFolder(s.library, {a, b, gone}, out, [&](XELLibraryFile& book, const XELWideString& target) {
        if (&book == b) {
          WriteFile(win::Utf16ToUtf8(target.View()), Bytes{2});  // a partial copy, then a write failure
          // The target already exists at this point, so the caller of this function must delete it
          // on seeing the failure result.
          return 4;
        }
        return XELCopyFile(book.path, target, 18);
      });
  EXPECT_EQ(r.copied, 1);
  // Failed books are listed in the order they were passed, and one failure does not stop the next
  // book from being tried.
  EXPECT_EQ(r.failed, (std::vector<XELLibraryFile*>{b, gone}));
  std::unique_ptr<XELOpt> tree = XELLoadCollectionDatabase(true, out);
  ASSERT_NE(tree->Find(kCollectionRecordList), nullptr);
  EXPECT_EQ(tree->Find(kCollectionRecordList)->ChildCount(), 1);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.File("out"))) files += e.is_regular_file();
  EXPECT_EQ(files, 2u) << "the good copy and Global.cfg";
}

}  // namespace
