// Find over a 10 MB book: the reader's search (the "Text" stream read run by
// run through the atom reader, every run compared without case) against a
// plain case-insensitive search of the same text already decoded to UTF-16.
// The phrase is missing, so both read the whole book.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/library/library_test_util.h"
#include "XELChars.h"
#include "XEL_Find.h"
#include "bench_compare.h"

namespace {

const char16_t* const kWords[] = {u"the",   u"Reader",  u"turned", u"another", u"page,", u"and",
                                  u"found", u"nothing", u"but",    u"quiet",   u"words", u"waiting."};

struct Book {
  librarytest::TempDir dir;
  std::u16string plain;  // the same text as one UTF-16 string
  XELContainer container;
  XELContainerOpenedFile* text = nullptr;
  std::int64_t end = 0;

  Book() {
    librarytest::TextBuilder t;
    std::size_t n = 0;
    while (t.stream.Length() < 10 * 1024 * 1024) {
      for (int k = 0; k < 12; ++k, ++n) {
        const std::u16string w = kWords[(n * 7 + static_cast<std::size_t>(k)) % 12];
        t.Word(w).Space();
        plain += w;
        plain += u' ';
      }
      t.End();
      plain += u"\r\n";
    }
    const std::string path = dir.File("big.qlb");
    librarytest::MakeBook(path, {{u"Text", t.Bytes_()}});
    XELContainerSecurity* security =
        container.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
    container.Open(h, win::Utf8ToUtf16(path), 1u << 20, security, 8, XELKeys::Seed(XELKeyId::ContainerDigest), true);
    text = container.OpenFile(u"Text", u"", security);
    end = static_cast<std::int64_t>(text->File()->Size());
  }
};

void BM_FindMissingPhraseIn10MB(benchmark::State& state) {
  static Book book;
  const std::u16string needle = u"WAITING. THE MISSING";
  bench::Compare(
      state,
      [&] {
        XELFindText find;
        find.SetPhrase(XELWideString(u"waiting. the missing"));
        find.Begin(0, 0, book.end);
        XELBookFindRuns runs(book.text, nullptr, nullptr, book.end);
        benchmark::DoNotOptimize(XELFindNext(find, runs, 0, book.end).found);
      },
      [&] {
        benchmark::DoNotOptimize(XELFindNoCase(book.plain.data(), static_cast<std::int32_t>(book.plain.size()),
                                               needle.data(), static_cast<std::int32_t>(needle.size()), 1));
      },
      3);
  state.counters["MB"] = static_cast<double>(book.end) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FindMissingPhraseIn10MB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
