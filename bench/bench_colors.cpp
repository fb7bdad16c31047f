// Colourising a book: a 50-entry dictionary run paragraph by paragraph over
// 1,048,576 characters of text, the way the layout does it (mode 6: next
// word, with groups). Baseline in the same run: a plain case-insensitive
// search of 50 words (the dictionary's 40 plain words and 10 more) in the same paragraphs (XELFindNoCase).
// Counters: matches per second of ours and of the baseline, and `ratio`,
// our time divided by the baseline's (above 1: slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/XELChars.h"
#include "render/XEL_ColorPattern.h"

namespace {

constexpr std::size_t kTextUnits = 1u << 20;

const char16_t* const kWords[] = {
    u"river",   u"mountain", u"letter",  u"garden",  u"window",  u"silver", u"winter",  u"morning", u"evening",
    u"bridge",  u"candle",   u"thunder", u"harbour", u"meadow",  u"pillar", u"lantern", u"orchard", u"valley",
    u"castle",  u"forest",   u"village", u"shadow",  u"marble",  u"copper", u"falcon",  u"willow",  u"compass",
    u"voyage",  u"kettle",   u"ribbon",  u"saddle",  u"timber",  u"velvet", u"whisper", u"anchor",  u"blossom",
    u"cottage", u"dagger",   u"ember",   u"feather", u"glacier", u"hammer", u"island",  u"jasmine", u"kernel",
    u"ladder",  u"mirror",   u"needle",  u"oyster",  u"parcel",
};
constexpr int kDictionaryWords = 40;

// Forty whole words in their own colours, and ten entries of other kinds:
// runs, classes, counts, line and attribute tests.
std::vector<XELWideString> Dictionary() {
  std::vector<XELWideString> d;
  for (int i = 0; i < kDictionaryWords; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", (i * 0x2F1A3B) & 0xFFFFFF);
    std::u16string p = u"#";
    for (const char* c = hex; *c != 0; ++c) p += static_cast<char16_t>(*c);
    p += u"(%";
    p += kWords[i];
    p += u"$)";
    d.emplace_back(p);
  }
  for (const char16_t* p : {u"#FF0000(%[A-Z][a-z]{2,}$)", u"#00FF00(%*ing)$", u"#0000FF(%un+)", u"#FFFF00(%?{1,3}er$)",
                            u"#FF00FF(%[0-9]{1,}$)", u"#00FFFF(!?{1,})", u"#808080(%+ly$)", u"#804000(&01+)",
                            u"#400080(%over*$)", u"#008040(%*ness[.,;]$)"})
    d.emplace_back(std::u16string_view(p));
  return d;
}

// Paragraphs of random words from a vocabulary of 160 (the dictionary's among
// them), with capitals, numbers and punctuation, ended by CR LF.
std::vector<std::u16string> Paragraphs() {
  std::vector<std::u16string> vocabulary(std::begin(kWords), std::end(kWords));
  for (const char16_t* w : {u"running", u"unknown", u"quickly", u"overland", u"kindness,", u"happiness.", u"the",
                            u"and", u"of", u"to", u"in", u"was", u"Anna", u"Moscow", u"1869", u"42"})
    vocabulary.emplace_back(w);
  std::mt19937 rng(7);
  const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyz";
  while (vocabulary.size() < 160) {
    std::u16string w;
    for (int n = 2 + static_cast<int>(rng() % 8); n > 0; --n) w += letters[rng() % 26];
    vocabulary.push_back(w);
  }
  std::vector<std::u16string> paragraphs;
  std::size_t total = 0;
  while (total < kTextUnits) {
    std::u16string p;
    const std::size_t words = 40 + rng() % 120;
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) p += u' ';
      p += vocabulary[rng() % vocabulary.size()];
    }
    p += u"\r\n";
    total += p.size();
    paragraphs.push_back(std::move(p));
  }
  return paragraphs;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Colourise50EntriesOver1MChars(benchmark::State& state) {
  const std::vector<XELWideString> dictionary = Dictionary();
  const std::vector<std::u16string> paragraphs = Paragraphs();
  std::vector<std::vector<std::uint8_t>> styles;
  for (const auto& p : paragraphs) styles.emplace_back(p.size(), static_cast<std::uint8_t>(p.size() & 1));
  XELRegExpColor matcher;

  double ours = 0, base = 0;
  std::int64_t ourMatches = 0, baseMatches = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      const std::u16string& p = paragraphs[i];
      for (const XELWideString& pattern : dictionary) {
        matcher.FindAll(pattern, p.data(), static_cast<std::int32_t>(p.size()), styles[i].data(), 6);
        ourMatches += matcher.Matches.count;
      }
    }
    ours += Seconds(start);

    start = std::chrono::steady_clock::now();
    for (const std::u16string& p : paragraphs) {
      const auto length = static_cast<std::int32_t>(p.size());
      for (int w = 0; w < 50; ++w) {
        const std::u16string_view word = kWords[w];
        const auto n = static_cast<std::int32_t>(word.size());
        for (std::int32_t at = XELFindNoCase(p.data(), length, word.data(), n, 1); at != 0;
             at = XELFindNoCase(p.data(), length, word.data(), n, at + n))
          ++baseMatches;
      }
    }
    base += Seconds(start);
  }
  benchmark::DoNotOptimize(baseMatches);
  state.counters["ratio"] = base > 0 ? ours / base : 0;
  state.counters["matches_per_s"] = ours > 0 ? static_cast<double>(ourMatches) / ours : 0;
  state.counters["base_matches_per_s"] = base > 0 ? static_cast<double>(baseMatches) / base : 0;
  state.counters["ms_per_pass"] = 1000 * ours / static_cast<double>(state.iterations());
  state.counters["base_ms_per_pass"] = 1000 * base / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Colourise50EntriesOver1MChars)->Iterations(3)->Unit(benchmark::kMillisecond);

// The hostile pattern on a 10,000-letter word: what the memo saves.
void BM_HostilePatternOnALongWord(benchmark::State& state) {
  const std::u16string word(10000, u'a');
  const XELWideString pattern(std::u16string_view(u"*a*a*a*a*a*a*a*b"));
  XELRegExpColor matcher;
  for (auto _ : state) {
    matcher.FindAll(pattern, word.data(), static_cast<std::int32_t>(word.size()), nullptr, 6);
    benchmark::DoNotOptimize(matcher.Steps());
  }
  state.counters["steps"] = static_cast<double>(matcher.Steps());
}
BENCHMARK(BM_HostilePatternOnALongWord)->Unit(benchmark::kMillisecond);

}  // namespace
