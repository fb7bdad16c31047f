// Editing a book's pictures: files added after the others, the last one
// deleted, and the "Images" stream rewritten from the list, also under
// injected file-system failures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../library/library_test_util.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_PictureEdit.h"
#include "XEL_ReaderBook.h"
#include "book_builder_story.h"
#include "win_file_fault.h"

using librarytest::Bytes;
using librarytest::TempDir;

namespace {

XELWideString PictureFixture(const std::string& name) {
  return XELWideString(win::Utf8ToUtf16(std::string(XEL_TEST_DATA) + "/fixtures/pictures/" + name));
}
// A file that cannot be opened gives an empty vector without any failure being recorded.
Bytes FileBytes(const XELWideString& path) {
  std::ifstream in(win::Utf16ToUtf8(path.View()), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StoredPicture {
  std::u16string name;
  std::uint8_t kind;
  std::uint16_t width, height;
  Bytes bytes;
  // Compares every field, the picture bytes included, so comparing two lists checks names, kinds,
  // sizes, contents and order together.
  bool operator==(const StoredPicture&) const = default;
};

// The story book (one picture, "cover.png") filed in a library of its own
// and opened in a reader.
class OpenBook {
 public:
  // The book file must exist, and the folder and the transaction option must be set, before the
  // book is added. A value of 1 selects direct writes and 0 full transactions. The record is null
  // if the library did not take the file, which Open checks.
  explicit OpenBook(std::int32_t transactions = 1) {
    const XELWideString folder = dir.Wide("");
    path = buildertest::BuildStoryBook(folder);
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    library.booksFolder = folder;
    library.options.SetInt(XELLibrary::kOptionTransactions, transactions);
    record = library.AddBookFile(path);
  }
  // Releases the reader while the library, the record and the engine it was opened with still
  // exist.
  ~OpenBook() { reader.Release(); }
  bool Open() {
    // The callback captures this object, so an OpenBook has to stay where it was created.
    return record != nullptr && reader.Open(*record, [this] { reader.Release(); }) == XELOpenBookResult::Opened;
  }
  // The pictures as a fresh opening of the book file finds them.
  std::vector<StoredPicture> Stored() {
    XELLibrary other;
    new XELLibraryCollection(other, XELLibraryCollection::kMain, XELWideString(u"Main"));
    other.booksFolder = dir.Wide("");
    XELLibraryFile* book = other.AddBookFile(path);
    std::vector<StoredPicture> out;
    if (book == nullptr) return out;
    XELRenderParag engine;
    XELReaderBook fresh(engine);
    if (fresh.Open(*book, {}) != XELOpenBookResult::Opened) return out;
    // Set only when the opening succeeded. An early return above leaves the value of the previous
    // call in place.
    hasImagesStream = fresh.container->FileExists(kStreamImages, kBookRootFolder);
    for (XELImageListObject* p = fresh.pictures.first; p != nullptr; p = p->next) {
      Bytes bytes(p->size);
      fresh.imagesStream->Read(bytes.data(), static_cast<std::int32_t>(p->size),
                               static_cast<std::int64_t>(p->position));
      // Name and bytes are copied, since the list outlives the reader they came from.
      out.push_back({std::u16string(p->name.View()), p->kind, p->width, p->height, bytes});
    }
    fresh.Release();
    return out;
  }

  // The members are destroyed in reverse order, so the folder goes last, after everything that
  // works on files in it. The engine likewise has to come before the reader that is built on it.
  TempDir dir;
  XELWideString path;
  XELLibrary library;
  XELLibraryFile* record = nullptr;
  XELRenderParag engine;
  XELReaderBook reader{engine};
  bool hasImagesStream = false;
};

}  // namespace

TEST(PictureEdit, OnlyPicturesThatPassTheCheckAreAdded) {
  XELImageList list;
  const XELPictureLimits limits;
  struct Case {
    const char* file;
    bool added;
  };
  const Case cases[] = {
      {"png-named.gif", true},  // a PNG named ".gif" goes in as PNG
      {"narrow63.png", false},  // below the minimum width
      {"text.jpg", false},      // no picture
      {"bmp-noext", false},     // no picture extension
      {"missing.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(XELAddPictureFile(list, PictureFixture(c.file), limits), c.added) << c.file;
  // The four refused files must have left nothing behind in the list.
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.first->name, XELWideString(u"png-named.gif"));
  EXPECT_EQ(list.first->kind, kXELPicturePng);
  EXPECT_EQ(list.first->width, 80);
  EXPECT_EQ(list.first->height, 70);
  // The stored data is the file byte for byte. The picture is decoded for the check but not
  // encoded anew.
  EXPECT_EQ(Bytes(list.first->data.Data(), list.first->data.Data() + list.first->data.Size()),
            FileBytes(PictureFixture("png-named.gif")));
  EXPECT_TRUE(XELDeleteLastPicture(list));
  // With an empty list there is nothing to delete, which is reported as false.
  EXPECT_FALSE(XELDeleteLastPicture(list));
  EXPECT_EQ(list.count, 0);
}

TEST(PictureEdit, AddingDeletingAndSavingRewritesImages) {
  for (std::int32_t transactions : {1, 0}) {
    SCOPED_TRACE(transactions == 0 ? "full transactions" : "direct writes");
    OpenBook book(transactions);
    ASSERT_TRUE(book.Open());
    // Read before any change, as the state that deleting the added picture has to bring back.
    const std::vector<StoredPicture> original = book.Stored();
    ASSERT_EQ(original.size(), 1u);
    EXPECT_EQ(original[0].name, u"cover.png");

    ASSERT_TRUE(XELAddPictureFile(book.reader.pictures, PictureFixture("png-named.gif"), {}));
    std::vector<std::int32_t> steps;
    ASSERT_TRUE(XELSavePictures(book.reader, 1, [&](std::int32_t step) { steps.push_back(step); }));
    EXPECT_EQ(steps, (std::vector<std::int32_t>{0, 1, 2, 3}));
    std::vector<StoredPicture> expected = original;
    expected.push_back({u"png-named.gif", kXELPicturePng, 80, 70, FileBytes(PictureFixture("png-named.gif"))});
    EXPECT_EQ(book.Stored(), expected);
    // The reader reads them from the new stream.
    ASSERT_NE(book.reader.imagesStream, nullptr);
    // After saving, the added picture's bytes are no longer kept in memory, so all entries depend
    // on the reader's stream.
    for (XELImageListObject* p = book.reader.pictures.first; p != nullptr; p = p->next) EXPECT_EQ(p->data.Size(), 0u);

    // Deleting the last picture leaves the first one as it was.
    ASSERT_TRUE(XELDeleteLastPicture(book.reader.pictures));
    // The same reader is saved three times in a row, so every save has to leave it ready for the
    // next one.
    ASSERT_TRUE(XELSavePictures(book.reader, 1));
    EXPECT_EQ(book.Stored(), original);

    // None left: the book has no "Images" stream at all.
    ASSERT_TRUE(XELDeleteLastPicture(book.reader.pictures));
    ASSERT_TRUE(XELSavePictures(book.reader, 1));
    EXPECT_TRUE(book.Stored().empty());
    // The earlier calls of Stored found pictures, so a false here also shows that the book was
    // opened again and not merely that the opening failed.
    EXPECT_FALSE(book.hasImagesStream);
    EXPECT_EQ(book.reader.imagesStream, nullptr);
    EXPECT_FALSE(book.record->missing);
  }
}

TEST(PictureEdit, LongNamesAreStoredWithTheirFirstUnits) {
  OpenBook book;
  ASSERT_TRUE(book.Open());
  ASSERT_TRUE(XELAddPictureFile(book.reader.pictures, PictureFixture("png-named.gif"), {}));
  // The name is set in the list directly, because no file with a name of 70000 units could be
  // made.
  book.reader.pictures.last->name = XELWideString(std::u16string(70000, u'n'));
  ASSERT_TRUE(XELSavePictures(book.reader, 1));
  const std::vector<StoredPicture> stored = book.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].name, std::u16string(65534, u'n'));
  // Shows that cutting the name did not shift where the picture's data is found.
  EXPECT_EQ(stored[1].bytes, FileBytes(PictureFixture("png-named.gif")));
}

// Whatever call of the file system fails, the book file holds either its old
// pictures or the new ones, never fewer.
TEST(PictureEdit, FailuresWhileSavingLeaveTheOldPictures) {
  for (std::int32_t transactions : {1, 0}) {
    for (bool removeAll : {false, true}) {
      SCOPED_TRACE(std::string(transactions == 0 ? "full transactions" : "direct writes") +
                   (removeAll ? ", deleting the only picture" : ", adding one"));
      // Fails the first file-system call, then the second, and so on, until a save finishes before
      // reaching call n. Each round builds a new book, because a failed save may have changed the
      // last one.
      for (int n = 1;; ++n) {
        OpenBook book(transactions);
        ASSERT_TRUE(book.Open());
        const std::vector<StoredPicture> before = book.Stored();
        ASSERT_EQ(before.size(), 1u);
        if (removeAll) {
          ASSERT_TRUE(XELDeleteLastPicture(book.reader.pictures));
        } else {
          ASSERT_TRUE(XELAddPictureFile(book.reader.pictures, PictureFixture("png-named.gif"), {}));
        }
        // Declared outside the block below so that it can still be asked afterwards whether the
        // failure happened.
        win::FaultyFileSystem faults;
        bool saved = false;
        {
          // Covers the save alone. The list was changed before it and the result is read after it,
          // so neither is counted or made to fail.
          win::ScopedFileSystem use(faults);
          faults.FailCall(n);
          saved = XELSavePictures(book.reader, 1);
        }
        SCOPED_TRACE("failing call " + std::to_string(n));
        const std::vector<StoredPicture> after = book.Stored();
        const std::size_t wanted = removeAll ? 0 : 2;
        if (saved) {
          EXPECT_EQ(after.size(), wanted);
        } else {
          // A save may report failure after the new pictures are already in the file, so both
          // states are accepted. A mixture, such as an added picture without the old one, is not.
          EXPECT_TRUE(after == before || after.size() == wanted) << "pictures stored: " << after.size();
        }
        // Without the second condition this would look for a second picture in a list meant to be
        // empty.
        if (after.size() == wanted && !removeAll) {
          EXPECT_EQ(after[1].bytes, FileBytes(PictureFixture("png-named.gif")));
        }
        // Call n was never reached, so every call the save makes has had its turn and this
        // undisturbed save must succeed.
        if (!faults.Fired()) {
          EXPECT_TRUE(saved);
          break;
        }
        // Ends the test if the number of calls keeps growing, which would otherwise loop forever.
        ASSERT_LT(n, 400);
      }
    }
  }
}
