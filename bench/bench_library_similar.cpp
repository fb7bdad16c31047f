// The similarity score of the duplicate search on 10,000 pairs of book
// titles, against a plain two-row Levenshtein distance of the same pairs in
// the same run. The counter "ratio" is our time divided by the baseline's;
// "ns_per_pair" is ours per pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "XEL_LibrarySimilar.h"
#include "bench_compare.h"

namespace {

struct Pair {
  XELWideString a, b;
};

// Titles of two to seven words, the second of each pair a variant of the
// first (a word changed, dropped or moved) or another title.
const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = [] {
    const char16_t* words[] = {u"The",    u"Long",   u"Road",  u"Home",   u"of",
                               u"Shadow", u"Night",  u"River", u"Winter", u"\u041C\u0438\u0440",
                               u"Garden", u"Secret", u"War",   u"Peace",  u"Last",
                               u"Empire", u"Star",   u"Queen", u"and",    u"Volume 2"};
    const std::size_t n = sizeof words / sizeof words[0];
    std::uint32_t seed = 4242;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    auto title = [&](std::vector<std::size_t>& picked) {
      std::u16string s;
      for (std::size_t w : picked) s += (s.empty() ? u"" : u" ") + std::u16string(words[w]);
      return XELWideString(s);
    };
    std::vector<Pair> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      std::vector<std::size_t> first(2 + next() % 6);
      for (std::size_t& w : first) w = next() % n;
      std::vector<std::size_t> second = first;
      switch (next() % 4) {
        case 0:
          second[next() % second.size()] = next() % n;
          break;
        case 1:
          second.erase(second.begin() + static_cast<std::ptrdiff_t>(next() % second.size()));
          break;
        case 2:
          std::rotate(second.begin(), second.begin() + 1, second.end());
          break;
        default:
          for (std::size_t& w : second) w = next() % n;
      }
      out.push_back({title(first), title(second)});
    }
    return out;
  }();
  return pairs;
}

std::int32_t Levenshtein(const XELWideString& a, const XELWideString& b) {
  thread_local std::vector<std::int32_t> row0, row1;
  const std::int32_t na = a.Length(), nb = b.Length();
  row0.resize(static_cast<std::size_t>(nb) + 1);
  row1.resize(static_cast<std::size_t>(nb) + 1);
  for (std::int32_t j = 0; j <= nb; ++j) row0[static_cast<std::size_t>(j)] = j;
  for (std::int32_t i = 1; i <= na; ++i) {
    row1[0] = i;
    for (std::int32_t j = 1; j <= nb; ++j) {
      auto uj = static_cast<std::size_t>(j);
      std::int32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row1[uj] = std::min({row0[uj] + 1, row1[uj - 1] + 1, row0[uj - 1] + cost});
    }
    std::swap(row0, row1);
  }
  return row0[static_cast<std::size_t>(nb)];
}

void BM_ScoreTitlePairs(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  std::int64_t sink = 0;
  auto ours = [&] {
    for (const Pair& p : pairs) sink += XELTextSimilarity::Score(nullptr, p.a, p.b);
  };
  auto baseline = [&] {
    for (const Pair& p : pairs) sink += Levenshtein(p.a, p.b);
  };
  bench::Compare(state, ours, baseline, 10);
  double seconds = bench::Seconds(10, ours);
  state.counters["ns_per_pair"] = seconds * 1e9 / (10.0 * static_cast<double>(pairs.size()));
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ScoreTitlePairs)->Unit(benchmark::kMillisecond);

}  // namespace
