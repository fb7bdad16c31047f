// Reading books: the atoms of a 10 MB "Text" stream decoded into runs against
// a memcpy of the same bytes in the same run (counter `ratio`, below 1:
// faster; `bytes_per_second` is the decoding speed); and the library's
// preview (opening a secured book through its record, reading its first 300
// paragraphs, closing it) against reading the whole book file into memory.
// The books are generated here, in a private temporary folder, never
// committed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"
#include "bench_compare.h"
#include "platform/win/win_folders.h"
#include "win_text.h"

namespace {

constexpr std::uint64_t kTextBytes = 10u << 20;

// A book of paragraphs of words, spaces, a style pair and now and then a
// picture, as the book builder writes them, with its line index.
struct Book {
  win::TempFolder tmp{"xel-bench-book"};
  std::string path = tmp.Path() + "/book.qlb";
  XELContainer c;
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo lines;
  std::vector<std::uint8_t> raw;

  Book() {
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    c.Create(h, win::Utf8ToUtf16(path), 64u << 20, nullptr, 1, 16, 8, 0.25L);
    text = c.CreateFile(u"Text", u"", 1, nullptr);
    XELTextAtomWrite w;
    w.stream = text;
    const std::u16string words[] = {u"The",     u"reader", u"turns",      u"a",        u"page",
                                    u"slowly,", u"and",    u"everything", u"continues"};
    std::uint32_t x = 1;
    std::uint8_t picture = 7;
    lines.Add(0);
    while (w.position < kTextBytes) {
      std::int32_t count = 20 + static_cast<std::int32_t>(x % 120);
      for (std::int32_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const std::u16string& word = words[(x >> 24) % 9];
        if (i == 3) w.Put(kAtomStyle, 2, 0, nullptr);
        w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
        if (i == 5) w.Put(kAtomStyle, 3, 0, nullptr);
        w.Put(kAtomSpaces, 0, 1, nullptr);
      }
      if (x % 17 == 0) w.Put(kAtomObject, 1, 1, &picture);
      w.Put(kAtomParagraphEnd, 0, 0, nullptr);
      lines.Add(static_cast<std::int64_t>(w.position));
    }
    raw.resize(w.position);
    text->Read(raw.data(), static_cast<std::int32_t>(raw.size()), 0);
  }
};

Book& B() {
  static Book b;
  return b;
}

std::uint64_t DecodeAll() {
  Book& b = B();
  XELTextAtomRead r(b.text, 0, static_cast<std::int64_t>(b.raw.size()), &b.lines);
  std::uint64_t units = 0;
  for (std::int32_t k; (k = r.Next(false)) != kAtomNone;)
    if (k == kAtomText) units += static_cast<std::uint64_t>(r.text.Length());
  return units;
}

void BM_DecodeAtomsVsMemcpy(benchmark::State& state) {
  Book& b = B();
  std::vector<std::uint8_t> copy(b.raw.size());
  bench::Compare(
      state, [&] { benchmark::DoNotOptimize(DecodeAll()); },
      [&] {
        std::memcpy(copy.data(), b.raw.data(), b.raw.size());
        benchmark::ClobberMemory();
      },
      3);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.raw.size()));
}
BENCHMARK(BM_DecodeAtomsVsMemcpy)->Unit(benchmark::kMillisecond);

// A secured book of 2,000 paragraphs as the book builder writes them, in a
// library's main collection.
struct PreviewShelf {
  win::TempFolder tmp{"xel-bench-preview"};
  std::string path = tmp.Path() + "/preview.qlb";
  XELLibrary library;
  XELLibraryFile* book = nullptr;

  PreviewShelf() {
    XELContainer c;
    XELContainerSecurity* security =
        c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    c.Create(h, win::Utf8ToUtf16(path), 16u << 20, security, 1, 16, 8, XELKeys::Seed(XELKeyId::ContainerDigest));
    XELContainerOpenedFile* text = c.CreateFile(u"Text", u"", 1, security);
    XELContainerOpenedFile* lines = c.CreateFile(u"IndexRaw", u"", 1, security);
    XELTextAtomWrite w;
    w.stream = text;
    const std::u16string word = u"paragraph";
    for (std::uint32_t i = 0; i < 2000; ++i) {
      std::uint64_t start = w.position;
      for (int k = 0; k < 40; ++k) {
        w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
        w.Put(kAtomSpaces, 0, 1, nullptr);
      }
      w.Put(kAtomParagraphEnd, 0, 0, nullptr);
      lines->WriteDWord(static_cast<std::uint32_t>(w.position - start), 4 * i);
    }
    c.CloseFile(text);
    c.CloseFile(lines);
    XELOpt options;
    XELContainerOpenedFile* o = c.CreateFile(u"Options", u"", 1, security);
    XELOpt::WriteToContainer(options, *o, 0);
    c.CloseFile(o);
    c.Close();
    auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    book = new XELLibraryFile(library, nullptr, main, "0", XELWideString(win::Utf8ToUtf16(path)));
  }
};

void BM_PreviewVsReadingTheFile(benchmark::State& state) {
  PreviewShelf s;
  std::vector<char> bytes;
  auto preview = [&] {
    s.book->AddRef();
    std::unique_ptr<XELOpt> first = s.book->ReadFirstParagraphs(300, 256);
    if (first == nullptr || first->ChildCount() != 300) state.SkipWithError("no preview");
    s.book->Release();
  };
  auto readFile = [&] {
    std::ifstream in(s.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    benchmark::DoNotOptimize(bytes.data());
  };
  bench::Compare(state, preview, readFile, 20);
}
BENCHMARK(BM_PreviewVsReadingTheFile)->Unit(benchmark::kMillisecond);

}  // namespace
