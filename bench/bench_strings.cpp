// Case-insensitive search and natural comparison over a 10 MB text, each
// against the plain work on the same data (std::search, memcmp) in the same
// run. The counter "ratio" is our time divided by the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "XELChars.h"
#include "bench_compare.h"

namespace {

// About 10 MB of UTF-16: Latin and Cyrillic words with numbers, mixed case,
// and the needle (in lower case) only at the very end.
const std::u16string& Text() {
  static const std::u16string text = [] {
    const char16_t* words[] = {u"The",
                               u"reader",
                               u"scrolls",
                               u"page",
                               u"chapter",
                               u"\u0412\u043E\u0439\u043D\u0430",
                               u"\u041C\u0438\u0440",
                               u"t\u00EAte",
                               u"12",
                               u"volume2",
                               u"THE",
                               u"toast",
                               u"tea",
                               u"10",
                               u"thee",
                               u"\u0436\u0451\u0441\u0442\u043A\u0438\u0439"};
    std::u16string s;
    s.reserve(5'300'000);
    std::uint32_t seed = 12345;
    while (s.size() < 5'000'000) {
      seed = seed * 1664525u + 1013904223u;
      s += words[(seed >> 16) % (sizeof words / sizeof words[0])];
      s += (seed & 0x700) == 0 ? u".\r\n" : u" ";
    }
    s += u"the end of the book";
    return s;
  }();
  return text;
}

std::int32_t Len(const std::u16string& s) {
  return static_cast<std::int32_t>(s.size());
}

// Each operation walks 10 MB; a few rounds per side give a stable ratio.
constexpr int kRounds = 20;

void BM_FindNoCase(benchmark::State& state) {
  const std::u16string& text = Text();
  const std::u16string needle = u"the end of the book";
  const std::u16string upper = u"THE END OF THE BOOK";
  bench::Compare(
      state,
      [&] {
        std::int32_t at = XELFindNoCase(text.data(), Len(text), upper.data(), Len(upper), 1);
        benchmark::DoNotOptimize(at);
      },
      [&] { benchmark::DoNotOptimize(std::search(text.begin(), text.end(), needle.begin(), needle.end())); }, kRounds);
}
BENCHMARK(BM_FindNoCase)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
  const std::u16string& text = Text();
  const std::u16string needle = u"the end of the book";
  bench::Compare(
      state,
      [&] {
        std::int32_t at = XELFind(text.data(), Len(text), needle.data(), Len(needle), 1);
        benchmark::DoNotOptimize(at);
      },
      [&] { benchmark::DoNotOptimize(std::search(text.begin(), text.end(), needle.begin(), needle.end())); }, kRounds);
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

// Two equal texts: the comparison has to walk all of them.
using CompareFn = int (*)(const char16_t*, std::int32_t, const char16_t*, std::int32_t);

void BM_CompareEqualTexts(benchmark::State& state, CompareFn compare) {
  const std::u16string& a = Text();
  const std::u16string b = a;
  bench::Compare(
      state,
      [&] {
        int r = compare(a.data(), Len(a), b.data(), Len(b));
        benchmark::DoNotOptimize(r);
      },
      [&] {
        int r = std::memcmp(a.data(), b.data(), a.size() * 2);
        benchmark::DoNotOptimize(r);
      },
      kRounds);
}
BENCHMARK_CAPTURE(BM_CompareEqualTexts, Natural, XELCompareNatural)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareEqualTexts, NaturalNoCase, XELCompareNaturalNoCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareEqualTexts, NoCase, XELCompareNoCase)->Unit(benchmark::kMillisecond);

}  // namespace
