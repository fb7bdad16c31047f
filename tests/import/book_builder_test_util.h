// Shared helpers of the book builder's tests: item lists made by hand in an
// engine, a host that records what the builder asks of the import window,
// and the streams of the built book read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "XEL_BookBuilder.h"
#include "XEL_Import.h"
#include "XEL_Options.h"

namespace buildertest {

using containertest::Bytes;
using containertest::WriteFile;

// A private folder, with paths as the engine takes them.
class TempDir : public containertest::TempDir {
 public:
  XELWideString Wide(const std::string& name) const { return XELWideString(win::Utf8ToUtf16(File(name))); }
};

// A stream of a built book, read with the book's keys; empty when missing
// (in its own file: the book model's headers and the engine's do not mix).
Bytes Stream(const XELWideString& path, const std::u16string& name);

// Items appended to an engine in document order.
class Items {
 public:
  explicit Items(XELImport& e) : e_(e) {}
  Items& Line(bool paragraphStart = true, bool heading = false, bool verse = false) {
    XELImportLine* line = e_.InsertLineMarker(nullptr);
    line->paragraphStart = paragraphStart ? 1 : 0;
    line->heading = heading ? 1 : 0;
    line->verse = verse ? 1 : 0;
    line->index = lines_++;
    return *this;
  }
  Items& Word(const std::u16string& text) {
    e_.AppendItem(kXELItemWord)->text = XELWideString(text);
    return *this;
  }
  Items& Spaces(std::uint32_t n) {
    e_.AppendItem(kXELItemSpace)->value = n;
    return *this;
  }
  Items& End() {
    e_.AppendItem(kXELItemLineBreak);
    return *this;
  }
  Items& EndOfPart() {
    e_.AppendItem(kXELItemEndOfPart);
    return *this;
  }
  Items& Code(std::uint8_t code, const std::u16string& text = u"") {
    XELImportItem* item = e_.AppendItem(kXELItemControl);
    item->value = code;
    item->text = XELWideString(text);
    return *this;
  }
  Items& Anchor(const std::u16string& name) {
    XELImportUrl* url = e_.AppendLink(XELWideString(name));
    XELImportItem* item = e_.AppendItem(kXELItemAnchor);
    item->text = XELWideString(name);
    item->SetLink(url);
    url->token = item;
    return *this;
  }
  Items& Picture(XELImportImage* image) {
    e_.AppendItem(kXELItemPicture)->SetLink(image);
    return *this;
  }
  // A paragraph of one line with the words, separated by one space each.
  Items& Paragraph(const std::vector<std::u16string>& words) {
    Line();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) Spaces(1);
      Word(words[i]);
    }
    return End();
  }

 private:
  XELImport& e_;
  std::int32_t lines_ = 0;
};

// A picture record of the engine with its own copy of the data.
inline XELImportImage* AddPicture(XELImport& e, const std::u16string& name, const Bytes& data, std::uint8_t kind = 0) {
  XELImportImage* image = e.AppendImage(XELWideString(name), 0, kind);
  if (!data.empty()) {
    image->data = static_cast<std::uint8_t*>(XELAllocBlock(data.size()));
    std::copy(data.begin(), data.end(), image->data);
    image->size = static_cast<std::int32_t>(data.size());
    image->capacity = data.size();
  }
  return image;
}

// The import window as the tests see it.
class Host : public XELBookBuildHost {
 public:
  std::int32_t ProgressWidth() override { return width; }
  void SetFileFill(std::int32_t value) override {
    fills.push_back(value);
    XELBookBuildHost::SetFileFill(value);
  }
  bool CheckPicture(XELImportImage& picture) override {
    ++checks;
    if (refuse > 0) {
      --refuse;
      return false;
    }
    picture.width = 10 + picture.size;
    picture.height = 20;
    return true;
  }
  void ConsistencyFailure(std::string_view key) override { failures.emplace_back(key); }
  XELLibraryFile* AddImportedBook(const XELImportedBook& book) override {
    added.push_back(book);
    return nullptr;
  }

  std::int32_t width = 0;
  std::int32_t refuse = 0;  // refuse this many picture checks first
  std::int32_t checks = 0;
  std::vector<std::int32_t> fills;
  std::vector<std::string> failures;
  std::vector<XELImportedBook> added;
};

// A books folder and a job that builds into it.
struct Shelf {
  TempDir dir;
  XELImport engine;
  Host host;
  XELBookBuildJob job;

  Shelf() {
    job.booksFolder = dir.Wide("");
    job.documentName = XELWideString(u"doc.txt");
  }
  XELBookBuildResult Build() { return XELBuildBook(engine, job, host); }
  std::string Utf8(const XELWideString& path) const { return win::Utf16ToUtf8(std::u16string(path.View())); }
};

// Encodings of single atoms, for expected "Text" bytes.
inline Bytes TextRun(const std::u16string& text) {
  Bytes b{static_cast<std::uint8_t>(text.size())};
  for (char16_t c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}
inline Bytes Style(std::uint8_t code) {
  return {static_cast<std::uint8_t>(128 + code)};
}
inline Bytes Spaces(std::uint8_t n) {
  return {static_cast<std::uint8_t>(239 + n)};
}
inline Bytes ParagraphEnd() {
  return {0};
}
inline Bytes Object(std::uint8_t type, const Bytes& data) {
  Bytes b{254, static_cast<std::uint8_t>(type * 8 + data.size())};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
inline Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The u32 values of an index stream.
inline std::vector<std::uint32_t> IndexValues(const Bytes& b) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
    out.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24);
  return out;
}

inline std::unique_ptr<XELOpt> Tree(const Bytes& bytes) {
  auto tree = std::make_unique<XELOpt>();
  if (!bytes.empty()) XELOpt::ReadFromMemory(*tree, bytes.data(), bytes.size());
  return tree;
}

}  // namespace buildertest
