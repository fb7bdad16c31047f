// Pronunciation dictionaries over a 1 MB text with a 20,000-entry
// dictionary: what reading aloud does to the text it speaks (every word
// appended with its position, the dictionary applied, the runs read back),
// against a std::unordered_map whole-word replacement of the same words.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "XELReplace.h"
#include "bench_compare.h"

namespace {

// A made-up word of 3 to 9 letters for every number.
std::u16string Word(std::uint32_t n) {
  std::u16string w;
  std::uint32_t x = n * 2654435761u + 12345u;
  const int length = 3 + static_cast<int>(x % 7);
  for (int i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    w.push_back(static_cast<char16_t>(u'a' + (x >> 16) % 26));
  }
  return w;
}

struct Data {
  std::vector<std::u16string> words;  // the text, about 1 MB of UTF-16
  std::unordered_map<std::u16string, std::u16string> map;
  XELReplace replace;

  Data() {
    XELReplaceDict& dict = replace.AddDict(XELWideString(u"bench"), {});
    dict.notLoaded = false;
    for (std::uint32_t i = 0; i < 20000; ++i) {
      const std::u16string from = Word(i), to = Word(i + 100000);
      if (map.emplace(from, to).second) dict.ParseLine(XELWideString(from + u"=" + to));
    }
    dict.order = 0;
    std::size_t bytes = 0;
    // Half the words are in the dictionary.
    for (std::uint32_t i = 0; bytes < 1024 * 1024; ++i) {
      words.push_back(Word(i % 2 == 0 ? (i * 7) % 20000 : 50000 + i));
      bytes += 2 * (words.back().size() + 1);
    }
    dict.BuildIndexes();
  }
};

void BM_ApplyDicts1MBWith20000Entries(benchmark::State& state) {
  static Data d;
  std::vector<XELWideString> wide;
  for (const std::u16string& w : d.words) wide.emplace_back(w);
  bench::Compare(
      state,
      [&] {
        d.replace.ClearChars();
        std::int64_t position = 0;
        for (const XELWideString& w : wide) d.replace.AppendText(w, position += 8);
        d.replace.ApplyDicts();
        XELWideString run;
        std::int64_t at = 0;
        std::size_t units = 0;
        for (XELReplaceSymb* n = d.replace.ReadRun(d.replace.first, run, at); at != kXELReplaceSeparator;
             n = d.replace.ReadRun(n, run, at))
          units += static_cast<std::size_t>(run.Length());
        benchmark::DoNotOptimize(units);
        d.replace.ClearChars();
      },
      [&] {
        std::vector<std::u16string> out;
        out.reserve(d.words.size());
        std::size_t units = 0;
        for (const std::u16string& w : d.words) {
          auto it = d.map.find(w);
          out.push_back(it == d.map.end() ? w : it->second);
          units += out.back().size();
        }
        benchmark::DoNotOptimize(units);
      },
      3);
}
BENCHMARK(BM_ApplyDicts1MBWith20000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
