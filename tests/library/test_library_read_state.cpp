// "Set Percent" and "Reset Read Time" on closed books: the position stored
// in the book's options, the record's percent and read time, and the books
// that are left alone.
#include <gtest/gtest.h>

#include <cstdio>

#include "XEL_BookObject.h"
#include "XEL_BookStreams.h"
#include "XEL_LibraryReadState.h"
#include "library_test_util.h"

using librarytest::Bytes;
using librarytest::MakeBook;

namespace {

// Exercises XELSetStoredPercent and XELResetStoredReadTime on real book files in a temporary
// folder. Book() first writes a file whose options already hold a sub-position, then makes a
// library record for it. A test calls the function under test and checks both sides: the record in
// memory and the position read back from the file. The return value tells whether the book was
// changed.
struct ReadStateLibrary : ::testing::Test {
  librarytest::TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main =
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(std::u16string_view(u"Main")));

  // A book whose "Text" stream holds `textBytes` bytes.
  XELLibraryFile& Book(const std::string& name, std::size_t textBytes, XELLibraryCollection* collection = nullptr) {
    XELOpt options;
    options.SetInt(kBookOptSubPosition, 7);
    MakeBook(dir.File(name), {{u"Text", Bytes(textBytes, 0x20)}, {u"Options", librarytest::TreeBytes(options)}});
    return *new XELLibraryFile(library, nullptr, collection != nullptr ? collection : main, "0", dir.Wide(name));
  }
};

// The result stays between 0 and size - 1, and fractions are cut: 50 percent of 1000 gives 499.
// Percents beyond either end give that end, and an empty text gives 0 instead of -1. The last row
// needs 64-bit arithmetic, as its position does not fit in 32 bits.
TEST(PositionAtPercent, Table) {
  struct Case {
    std::uint64_t size;
    double percent;
    std::int64_t position;
  } cases[] = {
      {1000, 100, 999}, {1000, 0, 0}, {1000, 50, 499}, {1000, 999, 999},
      {1000, -5, 0},    {0, 100, 0},  {1, 100, 0},     {5000000000ull, 100, 4999999999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XELPositionAtPercent(c.size, c.percent), c.position) << c.size << " " << c.percent;
}

TEST_F(ReadStateLibrary, SetPercentWritesThePositionAndThePercentIntoTheFile) {
  XELLibraryFile& book = Book("a.qlb", 1000);
  ASSERT_FALSE(book.missing);
  EXPECT_TRUE(XELSetStoredPercent(book, 100));
  EXPECT_FALSE(book.missing);
  EXPECT_EQ(book.percent, 100);
  EXPECT_EQ(librarytest::StoredBookPosition(book), 999);
  EXPECT_TRUE(XELSetStoredPercent(book, 0));
  EXPECT_EQ(book.percent, 0);
  EXPECT_EQ(librarytest::StoredBookPosition(book), 0);
  // An out-of-range percent is held to 0-100.
  EXPECT_TRUE(XELSetStoredPercent(book, 999));
  EXPECT_EQ(book.percent, 100);
  EXPECT_EQ(librarytest::StoredBookPosition(book), 999);
  EXPECT_FALSE(book.modified) << "the record was written into the book";
  // Nothing else of the options changes.
  XELBookObject object;
  // Open's result is false on success here, hence ASSERT_FALSE. The 7 was put there by Book(), so
  // finding it shows that the options were updated in place and not written afresh.
  ASSERT_FALSE(object.Open(book));
  EXPECT_EQ(object.options.GetInt(kBookOptSubPosition, -1), 7);
  object.Close();
}

TEST_F(ReadStateLibrary, AnEmptyTextStoresPositionZero) {
  XELLibraryFile& book = Book("empty.qlb", 0);
  EXPECT_TRUE(XELSetStoredPercent(book, 100));
  EXPECT_EQ(librarytest::StoredBookPosition(book), 0);
}

TEST_F(ReadStateLibrary, ResetReadTimeEmptiesTheRecordAndTheFile) {
  XELLibraryFile& book = Book("b.qlb", 100);
  book.SetReadTime("0:42:00");
  EXPECT_TRUE(XELResetStoredReadTime(book));
  EXPECT_TRUE(book.readTimeText.empty());
  EXPECT_FALSE(book.modified) << "the record was written into the book";
}

TEST_F(ReadStateLibrary, OutsideAndUnreadableBooksAreLeftAlone) {
  auto* outside = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder,
                                           XELWideString(std::u16string_view(u"Other")));
  XELLibraryFile& foreign = Book("c.qlb", 1000, outside);
  EXPECT_FALSE(XELSetStoredPercent(foreign, 100));
  EXPECT_FALSE(XELResetStoredReadTime(foreign));
  // Book() stores no position, so 999 here would mean the refused call had still written to the
  // file.
  EXPECT_EQ(librarytest::StoredBookPosition(foreign), -3);

  XELLibraryFile& gone = Book("d.qlb", 1000);
  // The file goes after its record was made, so the record still counts as present until the
  // failed call marks it missing.
  std::remove(dir.File("d.qlb").c_str());
  EXPECT_FALSE(XELSetStoredPercent(gone, 100));
  EXPECT_TRUE(gone.missing);
}

}  // namespace
