// The counted string and the block helpers against the standard library
// doing the same work, measured in the same run. The counter `ratio` is our
// time divided by the baseline's (below 1: faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "XELMem.h"
#include "XELWideString.h"
#include "bench_compare.h"

namespace {

using bench::Compare;

const std::u16string kText(200, u'x');

void BM_CopySubstring(benchmark::State& state) {
  XELWideString text(kText);
  std::u16string base = kText;
  Compare(
      state, [&] { benchmark::DoNotOptimize(XELWideString::Copy(text, 20, 100)); },
      [&] { benchmark::DoNotOptimize(base.substr(20, 100)); });
}
BENCHMARK(BM_CopySubstring);

void BM_InsertMiddle(benchmark::State& state) {
  XELWideString text(kText), inserted(std::u16string(30, u'y'));
  std::u16string base = kText, baseInserted(30, u'y');
  Compare(
      state, [&] { benchmark::DoNotOptimize(XELWideString::Insert(text, 100, inserted)); },
      [&] {
        std::u16string r = base;
        benchmark::DoNotOptimize(r.insert(100, baseInserted));
      });
}
BENCHMARK(BM_InsertMiddle);

void BM_TrimPadded(benchmark::State& state) {
  std::u16string padded = u"   \t" + kText + u" \r\n";
  XELWideString text(padded);
  Compare(
      state, [&] { benchmark::DoNotOptimize(XELWideString::Trim(text)); },
      [&] {
        auto first = padded.find_first_not_of(u" \t\r\n");
        auto last = padded.find_last_not_of(u" \t\r\n");
        benchmark::DoNotOptimize(padded.substr(first, last - first + 1));
      });
}
BENCHMARK(BM_TrimPadded);

// The colour finder's scan: a long run of 0xFF with one free bit at the end.
void BM_SpanOfByte(benchmark::State& state) {
  std::vector<std::uint8_t> bits(1 << 16, 0xFF);
  bits.back() = 0x7F;
  Compare(
      state,
      [&] { benchmark::DoNotOptimize(XELMem::SpanOfByte(bits.data(), 0xFF, static_cast<std::uint32_t>(bits.size()))); },
      [&] {
        benchmark::DoNotOptimize(std::find_if(bits.begin(), bits.end(), [](std::uint8_t b) { return b != 0xFF; }) -
                                 bits.begin());
      },
      2000);
}
BENCHMARK(BM_SpanOfByte);

}  // namespace
