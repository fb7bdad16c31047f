// Shared helpers of the library tests: a private folder, real book files
// made with the container engine under the books' own keys, and option
// records as bytes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "XELKeys.h"
#include "XEL_BookObject.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Files.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace librarytest {

using containertest::Bytes;
using containertest::ReadFile;
using containertest::WriteFile;

// A private folder, with paths as the engine takes them.
class TempDir : public containertest::TempDir {
 public:
  XELWideString Wide(const std::string& name) const { return XELWideString(win::Utf8ToUtf16(File(name))); }
};

inline bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// The compact binary form of an option tree.
inline Bytes TreeBytes(XELOpt& tree) {
  Bytes out;
  tree.Write(
      [](void* context, const void* bytes, std::uint32_t count) {
        auto* sink = static_cast<Bytes*>(context);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        sink->insert(sink->end(), p, p + count);
        return 0;
      },
      &out);
  return out;
}

// A book container as the program writes them, with the given streams.
inline void MakeBook(const std::string& path, const std::vector<std::pair<std::u16string, Bytes>>& streams) {
  XELContainer c;
  XELContainerSecurity* security =
      c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  win::Files().Write(h, "XELContainer 1.0", 16);
  c.Create(h, win::Utf8ToUtf16(path), 1u << 20, security, 1, 16, 8, XELKeys::Seed(XELKeyId::ContainerDigest));
  for (const auto& [name, data] : streams) {
    XELContainerOpenedFile* f = c.CreateFile(name, u"", 1, security);
    if (!data.empty()) f->Write(data.data(), static_cast<std::int32_t>(data.size()), 0);
    c.CloseFile(f);
  }
  c.Close();
}

// A book file opened read-only with the book's keys into the container;
// the stream of that name, or null when it is missing.
inline XELContainerOpenedFile* OpenStream(XELContainer& c, const std::string& path, const std::u16string& name) {
  XELContainerSecurity* security =
      c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
  win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  c.Open(h, win::Utf8ToUtf16(path), 1u << 20, security, 8, XELKeys::Seed(XELKeyId::ContainerDigest), true);
  if (!c.FileExists(name, u"")) return nullptr;
  return c.OpenFile(name, u"", security);
}

// A stream of a book, read with the book's keys; empty when it is missing.
inline Bytes ReadStream(const std::string& path, const std::u16string& name) {
  XELContainer c;
  XELContainerOpenedFile* f = OpenStream(c, path, name);
  if (f == nullptr) return {};
  Bytes out(f->File()->Size());
  if (!out.empty()) f->Read(out.data(), static_cast<std::int32_t>(out.size()), 0);
  c.CloseFile(f);
  return out;
}

// The "PubInfo" record of a book file, or null.
inline std::unique_ptr<XELOpt> ReadPubInfo(const std::string& path) {
  Bytes bytes = ReadStream(path, u"PubInfo");
  if (bytes.empty()) return nullptr;
  auto tree = std::make_unique<XELOpt>();
  XELOpt::ReadFromMemory(*tree, bytes.data(), bytes.size());
  return tree;
}

inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Atoms as the book builder writes them, with the line lengths of
// "IndexRaw" (one per paragraph).
struct TextBuilder {
  XELStream stream;
  XELTextAtomWritePatch w{&stream};
  Bytes lines;
  std::int32_t start = 0;

  TextBuilder& Word(const std::u16string& word) {
    w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
    return *this;
  }
  TextBuilder& Space() {
    w.Put(kAtomSpaces, 0, 1, nullptr);
    return *this;
  }
  TextBuilder& End() {
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
    std::uint32_t length = static_cast<std::uint32_t>(stream.Length() - start);
    start = stream.Length();
    for (int k = 0; k < 4; ++k) lines.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    return *this;
  }
  Bytes Bytes_() {
    Bytes out(static_cast<std::size_t>(stream.Length()));
    if (!out.empty()) stream.Read(out.data(), 0, static_cast<std::int32_t>(out.size()));
    return out;
  }
};

// Paragraphs of words split at single spaces ("" is an empty paragraph).
inline void AddParagraphs(TextBuilder& text, const std::vector<std::u16string>& paragraphs) {
  for (const std::u16string& p : paragraphs) {
    for (std::size_t i = 0; i < p.size();) {
      std::size_t space = p.find(u' ', i);
      if (space == std::u16string::npos) space = p.size();
      if (space > i) text.Word(p.substr(i, space - i));
      if (space < p.size()) text.Space();
      i = space + 1;
    }
    text.End();
  }
}

// A library with a main collection whose books are made from paragraphs
// ("" is an empty paragraph), for the author detection and surname tests.
struct ParagraphLibrary {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main =
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(std::u16string_view(u"Main")));
  int made = 0;

  XELLibraryFile& Book(const std::vector<std::u16string>& paragraphs, XELLibraryCollection* collection = nullptr) {
    TextBuilder text;
    AddParagraphs(text, paragraphs);
    std::string name = "book" + std::to_string(++made) + ".qlb";
    MakeBook(dir.File(name), {{u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}, {u"Options", {}}});
    return *new XELLibraryFile(library, nullptr, collection != nullptr ? collection : main, "0", dir.Wide(name));
  }
  // A book without author and title whose preview lines are in the index.
  XELLibraryFile& Unnamed(const std::vector<std::u16string>& paragraphs, XELLibraryCollection* collection = nullptr) {
    XELLibraryFile& book = Book(paragraphs, collection);
    book.BuildPreviewLines();
    book.SetPreviewLinesIndexed(true);
    return book;
  }
  // A book with this author (marks included) and a title of its own, which
  // files the author in the library's name indexes.
  XELLibraryFile& Author(std::u16string_view author) {
    XELLibraryFile& book = Book({u"Known"});
    book.SetAuthor(XELWideString(author));
    book.SetTitle(XELWideString(u"Title " + std::u16string(1, static_cast<char16_t>(u'A' + made))));
    return book;
  }
  bool Indexed(const XELLibraryFile& book) {
    for (TBTreeItem* item = library.previewIndex.First(); item != nullptr; item = library.previewIndex.Next(item))
      if (static_cast<XELLibraryFullItem*>(item)->book == &book) return true;
    return false;
  }
};

// A book of 40 paragraphs of filler in which paragraph `at` is one
// sentence of `words`, as "book.qlb" in the folder, with its record.
inline XELLibraryFile* MakeFillerBook(TempDir& dir, XELLibrary& library, XELLibraryCollection* main, int at,
                                      std::initializer_list<const char16_t*> words) {
  TextBuilder t;
  for (int p = 0; p < 40; ++p) {
    if (p == at) {
      for (const char16_t* w : words) t.Word(w).Space();
    } else {
      t.Word(u"Paragraph").Space().Word(std::u16string(u"n") + char16_t(u'A' + p % 26)).Space();
      for (int k = 0; k < 14; ++k) t.Word(u"filler").Space().Word(u"words").Space();
    }
    t.End();
  }
  XELOpt options;
  MakeBook(dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  return new XELLibraryFile(library, nullptr, main, "0", dir.Wide("book.qlb"));
}

// The reading position stored in a book file's options; -2 when the book
// cannot be opened, -3 when it stores none.
inline std::int64_t StoredBookPosition(XELLibraryFile& book) {
  XELBookObject object;
  if (object.Open(book)) return -2;
  const XELOpt* position = object.options.Find(kBookOptPosition);
  const std::int64_t value = position != nullptr ? position->AsInt64() : -3;
  object.Close();
  return value;
}

}  // namespace librarytest
