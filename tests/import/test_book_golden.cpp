// Books built from real files stay the same: the streams the reader reads
// (text, paragraph indexes, pictures, book options) of books imported from
// the committed fixtures, as sizes and digests against a golden list. A
// change of the engine's inner records or passes that changes a book shows
// here. XEL_UPDATE_GOLDEN=1 writes the list anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "book_builder_test_util.h"
#include "xelbook_lib.h"

namespace {

namespace fs = std::filesystem;

const char* const kSources[] = {
    "text/gpl-3.txt",
    "text/novel.txt",
    "text/indented.txt",
    "text/headed.koi8r.txt",
    "text/russian.utf16le-bom.txt",
    "markup/german.cp1252.txt",
    "markup/russian.html5.utf8.html",
    "markup/russian.pandoc-html4.cp1251.html",
    "html/headings.html",
    "html/classes.html",
    "fb2/pictures.fb2",
    "paragraphs/calibre.epub",
    "paragraphs/calibre.lit",
    "paragraphs/chapters.chm",
};

const char16_t* const kStreams[] = {u"Text", u"Index", u"IndexRaw", u"Images", u"Options"};

std::uint64_t Digest(const buildertest::Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const auto byte : bytes) {
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

TEST(BookGolden, BooksOfRealFilesStayTheSame) {
  const fs::path scratch = fs::path(testing::TempDir()) / ("book_golden_" + std::to_string(getpid()));
  std::ostringstream report;
  for (const char* source : kSources) {
    fs::remove_all(scratch);
    fs::create_directories(scratch / "books");
    // A copy under a plain name: the book is named after its source.
    const fs::path input = scratch / fs::path(source).filename();
    fs::copy_file(fs::path(XEL_SOURCE_DIR) / "tests/fixtures" / source, input);
    std::ostringstream out, err;
    xelbook::Import({input.string()}, (scratch / "books").string() + "/", out, err,
                    std::string(XEL_SOURCE_DIR) + "/data/languages");
    fs::path book;
    for (const auto& entry : fs::directory_iterator(scratch / "books"))
      if (entry.path().extension() == ".qlb") book = entry.path();
    report << source << (book.empty() ? " no book" : "") << "\n";
    if (book.empty()) continue;
    const XELWideString path(win::Utf8ToUtf16(book.string()));
    for (const char16_t* name : kStreams) {
      const buildertest::Bytes bytes = buildertest::Stream(path, name);
      report << "  " << win::Utf16ToUtf8(name) << " " << bytes.size() << " " << std::hex << Digest(bytes) << std::dec
             << "\n";
    }
  }
  fs::remove_all(scratch);
  const std::string golden = std::string(XEL_SOURCE_DIR) + "/tests/fixtures/import/books.golden";
  if (const char* update = std::getenv("XEL_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
    std::ofstream(golden, std::ios::binary) << report.str();
  std::ifstream in(golden, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report.str(), expected);
}

}  // namespace
