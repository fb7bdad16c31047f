// The bench book of the export benchmarks: 5 M characters written as the
// import writes books (raw lines ending in paragraph ends, a TAB at each
// paragraph's start, now and then a word hyphenated across a raw line), in a
// private temporary folder, never committed; prepared for the export.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_ExportText.h"
#include "XEL_TextAtom.h"
#include "platform/win/win_folders.h"
#include "win_text.h"

namespace bench_export {

inline constexpr std::int64_t kCharacters = 5'000'000;

// Member order matters: `path` is built from `tmp`, and the folder, declared first, is destroyed
// last, after the container and the exporter that use its file.
struct Book {
  win::TempFolder tmp{"xel-bench-export"};
  std::string path = tmp.Path() + "/book.qlb";
  XELContainer c;
  XELExportText exporter;
  std::int64_t characters = 0;

  Book() {
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    c.Create(h, win::Utf8ToUtf16(path), 256u << 20, nullptr, 1, 16, 8, 0.25L);
    XELTextAtomWrite w;
    w.stream = c.CreateFile(kStreamText, kBookRootFolder, 1, nullptr);
    const std::u16string words[] = {u"The",      u"ferryman", u"wrote",  u"every", u"crossing", u"into",
                                    u"a",        u"ledger,",  u"slowly", u"and",   u"the",      u"river",
                                    u"answered", u"nothing.", u"Boats",  u"came"};
    std::string index, raw;
    // Appends the low 32 bits of a number, lowest byte first: 300 becomes the bytes 2C 01 00 00.
    const auto put32 = [](std::string& s, std::uint64_t v) {
      for (int b = 0; b < 4; ++b) s += static_cast<char>(v >> (8 * b));
    };
    // The fixed seed makes every run produce the same book, so timings stay comparable.
    std::uint32_t x = 7;
    // The total is tested only between paragraphs, so the book ends on a whole paragraph and runs
    // slightly past the goal. Tabs, spaces and hyphens count as characters; paragraph ends do not.
    while (characters < kCharacters) {
      const std::uint64_t paragraphStart = w.position;
      const int lines = 3 + static_cast<int>(x % 9);
      for (int line = 0; line < lines; ++line) {
        const std::uint64_t lineStart = w.position;
        std::int32_t column = 0;
        if (line == 0) {
          w.Put(kAtomText, 0, 1, u"\t");
          ++characters;
        }
        while (column < 64) {
          x = x * 1103515245u + 12345u;
          std::u16string word = words[(x >> 16) % 16];
          // The word that brings the line to 58 or more ends it: at column 50, "ferryman" gives 58
          // and is the last. No space follows it, and the hyphen is added after this test.
          const bool last = column + static_cast<std::int32_t>(word.size()) >= 58;
          if (last && (x >> 8) % 4 == 0) word += u"-";  // hyphenated across the line end
          w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
          column += static_cast<std::int32_t>(word.size());
          characters += static_cast<std::int64_t>(word.size());
          if (last) break;
          w.Put(kAtomSpaces, 0, 1, nullptr);
          ++column;
          ++characters;
        }
        w.Put(kAtomParagraphEnd, 0, 0, nullptr);
        put32(raw, w.position - lineStart);
      }
      // Both indexes hold lengths, not offsets: one entry per paragraph here, one per raw line in
      // `raw`. A paragraph's raw entries add up to its entry here.
      put32(index, w.position - paragraphStart);
    }
    c.CloseFile(w.stream);
    const auto stream = [this](std::u16string_view name, const std::string& bytes) {
      XELContainerOpenedFile* f = c.CreateFile(name, kBookRootFolder, 1, nullptr);
      if (!bytes.empty()) f->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
      c.CloseFile(f);
    };
    stream(kStreamIndex, index);
    stream(kStreamIndexRaw, raw);
    XELOpt options;
    XELContainerOpenedFile* f = c.CreateFile(kStreamOptions, kBookRootFolder, 1, nullptr);
    XELOpt::WriteToContainer(options, *f, 0);
    c.CloseFile(f);
    if (exporter.PrepareStreams(c, nullptr)) throw std::runtime_error("the bench book cannot be prepared");
  }
  // The exporter lets go of the book before the container it was prepared from is closed.
  ~Book() {
    exporter.ReleaseBook();
    c.Close();
  }
};

// Built on the first call and then shared, so settings changed on its exporter stay for the next
// caller.
inline Book& TheBook() {
  static Book book;
  return book;
}

}  // namespace bench_export
