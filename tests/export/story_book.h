// The book the import makes of tests/fixtures/export/story.txt (the developer
// tool's import, which the import window runs too), opened through its
// library record; bookmarks written by the reader as it saves a position.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_ReaderBook.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"
#include "export_books.h"
#include "xelbook_lib.h"

namespace export_test {

inline const std::string kStoryFixture = std::string(XEL_TEST_DATA) + "/fixtures/export/story.txt";
inline const std::string kLanguagesFolder = std::string(XEL_SOURCE_DIR) + "/data/languages";

// Imports the story into `folder` and adds the book to the library; null
// (with a failure reported) when that does not work.
inline XELLibraryFile* ImportStory(const std::string& folder, XELLibrary& library) {
  std::ostringstream out, err;
  EXPECT_EQ(xelbook::Import({kStoryFixture}, folder, out, err, kLanguagesFolder), 0) << err.str();
  std::string path = out.str();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (library.firstCollection == nullptr)
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* record = library.AddBookFile(XELWideString(win::Utf8ToUtf16(path)));
  EXPECT_NE(record, nullptr);
  return record;
}

class StoryBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = ImportStory(dir_.File("books"), library_);
    ASSERT_NE(record_, nullptr);
    ASSERT_FALSE(record_->missing);
  }

  // Bookmarks as the reader keeps them: added while reading, written into
  // the book's options when the position is saved.
  void SaveBookmarks(const std::vector<Bookmark>& marks) {
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*record_, {}), XELOpenBookResult::Opened);
    for (const Bookmark& b : marks) reader.bookmarks.Add(static_cast<std::int32_t>(b.position), XELWideString(b.text));
    XELOptions settings;
    ASSERT_TRUE(reader.SavePosition(0, 0, settings, "", 0));
    reader.Release();
  }

  containertest::TempDir dir_;
  XELLibrary library_;
  XELLibraryFile* record_ = nullptr;
};

}  // namespace export_test
