// Shared helpers of the import tests: a pipeline on a private books folder,
// temporary and library, real book files, and ZIP archives.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "XEL_ImportDispatch.h"
#include "XEL_Library.h"

namespace importtest {

using librarytest::Bytes;
using librarytest::Exists;
using librarytest::ReadFile;
using librarytest::WriteFile;

inline XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}
inline std::string U(const XELWideString& wide) {
  return win::Utf16ToUtf8(wide.View());
}

// A book file the library can read: one paragraph of the given words.
inline void MakeQlb(const std::string& path, const std::vector<std::u16string>& words = {u"Hello", u"world"}) {
  librarytest::TextBuilder t;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) t.Space();
    t.Word(words[i]);
  }
  t.End();
  XELOpt options;
  librarytest::MakeBook(path, {{u"Text", t.Bytes_()},
                               {u"Index", t.lines},
                               {u"IndexRaw", t.lines},
                               {u"Options", librarytest::TreeBytes(options)}});
}

inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  ziptest::Builder b;
  std::vector<ziptest::Member> ms;
  for (const auto& [name, data] : members) ms.emplace_back(name, data, 8);
  for (auto& m : ms) b.AddLocal(m);
  b.Finish();
  return b.bytes;
}

inline std::string FileText(const std::string& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// A pipeline with a books folder, a temporary folder, a source folder and a
// library with its main collection.
struct Fixture {
  librarytest::TempDir dir;
  XELLibrary library;
  XELImportPipeline pipeline;
  std::vector<std::u16string> lines;
  std::string books, temp, src;

  Fixture() {
    books = dir.File("books");
    temp = dir.File("temp");
    src = dir.File("src");
    std::filesystem::create_directories(books);
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(src);
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    library.booksFolder = W(books);
    pipeline.Library = &library;
    pipeline.SetBooksFolder(W(books + "/"));
    pipeline.TempFolder = W(temp + "/");
    pipeline.Log.OnLine = [this](const XELWideString& t) { lines.emplace_back(t.View()); };
  }
  std::string Src(const std::string& name) const { return src + "/" + name; }
  std::string Book(const std::string& name) const { return books + "/" + name; }
  std::size_t BookFiles() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(books)) n += e.path().extension() == ".qlb" ? 1 : 0;
    return n;
  }
  std::size_t TempEntries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(temp)) ++n;
    return n;
  }
};

}  // namespace importtest
