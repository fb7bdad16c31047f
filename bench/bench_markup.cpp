// The markup engine's hot paths, each against a baseline doing the nearest
// plain work on the same data in the same run (counter `ratio`: ours over
// the baseline):
// - tokenizing 10 MB of CP1251 text (append, tokenize, clear) against
//   decoding the same bytes with the code-page converter alone;
// - full detection (dictionary scores over every candidate code page) of
//   1 MB of CP1251 text against decoding it once;
// - appending 10 M UTF-16 units one at a time to the output stream against
//   std::u16string::push_back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "XELChars.h"
#include "XELCodepage.h"
#include "XELStringUtils.h"
#include "XEL_Import.h"
#include "XEL_SpellCheck.h"
#include "bench_compare.h"

namespace {

constexpr std::size_t kTextBytes = 10u << 20;

const std::u16string kSample =
    u"\u041C\u043E\u0440\u043E\u0437 \u0438 \u0441\u043E\u043B\u043D\u0446\u0435; \u0434\u0435\u043D\u044C "
    u"\u0447\u0443\u0434\u0435\u0441\u043D\u044B\u0439! \u0415\u0449\u0451 \u0442\u044B "
    u"\u0434\u0440\u0435\u043C\u043B\u0435\u0448\u044C, \u0434\u0440\u0443\u0433 "
    u"\u043F\u0440\u0435\u043B\u0435\u0441\u0442\u043D\u044B\u0439 \u2014 1825 \u0433.\r\n";

std::vector<std::uint8_t> MakeCp1251() {
  const std::u16string& sample = kSample;
  XELCodepageConverter encoder;
  encoder.Open(1251, XELCodepageConverter::kEncode);
  std::vector<std::uint8_t> line(sample.size() * 2);
  line.resize(static_cast<std::size_t>(
      encoder.EncodeInto(sample.data(), static_cast<std::int32_t>(sample.size()), line.data())));
  std::vector<std::uint8_t> text;
  text.reserve(kTextBytes + line.size());
  while (text.size() < kTextBytes) text.insert(text.end(), line.begin(), line.end());
  return text;
}

void BM_Tokenize10MBCp1251(benchmark::State& state) {
  const std::vector<std::uint8_t> text = MakeCp1251();
  std::vector<char16_t> decoded(text.size());
  XELImport engine;
  const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(1251);
  std::int64_t tokens = 0;
  const auto ours = [&] {
    engine.Clear();
    // Readers hand text over in blocks.
    for (std::size_t at = 0; at < text.size(); at += 65536)
      engine.AppendBytes(text.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(65536, text.size() - at)));
    engine.TokenizeStream(entry, 0);
    tokens = 0;
    for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) ++tokens;
    engine.Clear();
  };
  const auto baseline = [&] {
    XELCodepageConverter converter;
    converter.Open(1251, XELCodepageConverter::kDecode);
    benchmark::DoNotOptimize(converter.DecodeInto(text.data(), static_cast<std::int32_t>(text.size()), decoded.data()));
  };
  double mine = 0;
  double base = 0;
  for (auto _ : state) {
    mine += bench::Seconds(1, ours);
    base += bench::Seconds(1, baseline);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = base > 0 ? mine / base : 0;
  state.counters["seconds"] = mine / static_cast<double>(state.iterations());
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_Tokenize10MBCp1251)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Detect1MBCp1251(benchmark::State& state) {
  std::vector<std::uint8_t> text = MakeCp1251();
  text.resize(1u << 20);
  std::vector<char16_t> decoded(text.size());
  XELImport engine;
  // Two languages with the candidates of a usual set of modules.
  const auto add = [&](const std::vector<std::u16string>& words, const char16_t* name,
                       std::initializer_list<std::int32_t> pages) {
    const std::vector<std::uint8_t> block = XELSpellCheckCompileWords(words);
    XELSpellCheckDict* dict = engine.detector.NewDictionary(block.data(), block.size());
    dict->name = XELWideString(name);
    for (std::int32_t page : pages) dict->codepages.push_back({page, engine.detector.FindCodepage(page)});
  };
  // The sample's own words, as a language module would hold them.
  std::vector<std::u16string> russian(1);
  for (char16_t unit : XELUpperCaseW(kSample)) {
    if ((XELCharClass[unit] & XELClassLetter) != 0) {
      russian.back().push_back(unit);
    } else if (!russian.back().empty()) {
      russian.emplace_back();
    }
  }
  add(russian, u"Russian", {1251, 20866, 866, 10007, 28595});
  add({u"THE", u"AND", u"OF", u"DAY"}, u"English", {1252, 437, 850, 28591});
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  std::int32_t found = 0;
  const auto ours = [&] {
    engine.detector.ResetScores();
    XELWideString language;
    const XELSpellCheckCodepage* entry = engine.DetectEncoding(32768, false, language);
    found = entry != nullptr ? entry->number : 0;
  };
  const auto baseline = [&] {
    XELCodepageConverter converter;
    converter.Open(1251, XELCodepageConverter::kDecode);
    benchmark::DoNotOptimize(converter.DecodeInto(text.data(), static_cast<std::int32_t>(text.size()), decoded.data()));
  };
  bench::Compare(state, ours, baseline, 5);
  int tasks = 0;
  for (const XELSpellCheckTask* task = engine.detector.FirstTask(); task != nullptr; task = task->next) ++tasks;
  state.counters["tasks"] = tasks;
  state.counters["codepage"] = found;
}
BENCHMARK(BM_Detect1MBCp1251)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AppendWideChar(benchmark::State& state) {
  constexpr int kUnits = 10'000'000;
  XELImport engine;
  const auto ours = [&] {
    engine.ClearOutput();
    for (int i = 0; i < kUnits; ++i) engine.AppendWideChar(static_cast<char16_t>(u'a' + i % 26));
  };
  const auto baseline = [&] {
    std::u16string text;
    for (int i = 0; i < kUnits; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    benchmark::DoNotOptimize(text.data());
  };
  bench::Compare(state, ours, baseline, 3);
}
BENCHMARK(BM_AppendWideChar)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
