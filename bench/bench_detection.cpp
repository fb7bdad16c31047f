// Code-page and language detection of a 1 MB text with the five delivered
// language modules, against decoding the same bytes once with the code-page
// converter, in the same run. `ratio` is detection time / decoding time.
// Two budgets: the whole text (every task scores 1 MB) and the program's
// default sample of 32,768 units per task.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XELCodepage.h"
#include "XEL_Language.h"
#include "XEL_Options.h"
#include "bench_compare.h"
#include "win_text.h"

namespace {

constexpr std::size_t kSize = 1u << 20;

std::vector<std::uint8_t> Repeated(const char* fixture) {
  std::ifstream f(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/languages/" + fixture, std::ios::binary);
  const std::string one{std::istreambuf_iterator<char>(f), {}};
  std::vector<std::uint8_t> out;
  while (!one.empty() && out.size() < kSize) out.insert(out.end(), one.begin(), one.end());
  out.resize(std::min(out.size(), kSize));
  return out;
}

XELSpellCheck& Detector() {
  static XELSpellCheck* detector = [] {
    auto* d = new XELSpellCheck;
    for (const char* name : {"English", "German", "French", "Spanish", "Russian"})
      XELLoadLanguageModule(
          *d, XELWideString(win::Utf8ToUtf16(std::string(XEL_SOURCE_DIR) + "/data/languages/" + name + ".lng")),
          nullptr);
    d->PrepareTasks(nullptr);
    return d;
  }();
  return *detector;
}

void Detect(benchmark::State& state, const char* fixture, int page, std::int32_t budget) {
  const std::vector<std::uint8_t> text = Repeated(fixture);
  XELSpellCheck& sc = Detector();
  std::vector<char16_t> decoded(text.size());
  XELSpellCheckCodepage* found = nullptr;
  bench::Compare(
      state,
      [&] {
        found = XELSpellCheckDetect(sc, text.data(), text.size(), budget, nullptr);
        benchmark::DoNotOptimize(found);
      },
      [&] {
        XELCodepageConverter c;
        c.Open(page, XELCodepageConverter::kDecode);
        benchmark::DoNotOptimize(c.DecodeInto(text.data(), static_cast<std::int32_t>(text.size()), decoded.data()));
      },
      budget > 100000 ? 3 : 50);
  if (!found || found->number != page) state.SkipWithError("detected the wrong code page");
}

void BM_DetectRussian1251_WholeText(benchmark::State& s) {
  Detect(s, "russian.cp1251.txt", 1251, 1 << 20);
}
void BM_DetectRussian1251_DefaultSample(benchmark::State& s) {
  Detect(s, "russian.cp1251.txt", 1251, 32768);
}
void BM_DetectGermanLatin1_WholeText(benchmark::State& s) {
  Detect(s, "german.latin1.txt", 1252, 1 << 20);
}
void BM_DetectGermanLatin1_DefaultSample(benchmark::State& s) {
  Detect(s, "german.latin1.txt", 1252, 32768);
}

// Every delivered module (the default module list enables them all) against
// the first five, on the same 1 MB, in the same run: `ratio` is the time
// with all modules / the time with the five.
XELSpellCheck& AllModules() {
  static XELSpellCheck* detector = [] {
    auto* d = new XELSpellCheck;
    const XELWideString folder(win::Utf8ToUtf16(std::string(XEL_SOURCE_DIR) + "/data/languages/"));
    XELOpt node;
    XELLoadLanguageModuleList(node, folder);
    for (const XELWideString& path : XELEnabledLanguageModules(node, folder)) XELLoadLanguageModule(*d, path, nullptr);
    d->PrepareTasks(nullptr);
    return d;
  }();
  return *detector;
}

void AllAgainstFive(benchmark::State& state, const char* fixture, int page, std::int32_t budget) {
  const std::vector<std::uint8_t> text = Repeated(fixture);
  XELSpellCheck& all = AllModules();
  XELSpellCheck& five = Detector();
  XELSpellCheckCodepage* found = nullptr;
  bench::Compare(
      state,
      [&] {
        found = XELSpellCheckDetect(all, text.data(), text.size(), budget, nullptr);
        benchmark::DoNotOptimize(found);
      },
      [&] { benchmark::DoNotOptimize(XELSpellCheckDetect(five, text.data(), text.size(), budget, nullptr)); },
      budget > 100000 ? 2 : 20);
  if (!found || found->number != page) state.SkipWithError("detected the wrong code page");
}

void BM_AllModules_Russian1251_WholeText(benchmark::State& s) {
  AllAgainstFive(s, "russian.cp1251.txt", 1251, 1 << 20);
}
void BM_AllModules_Russian1251_DefaultSample(benchmark::State& s) {
  AllAgainstFive(s, "russian.cp1251.txt", 1251, 32768);
}
void BM_AllModules_GermanLatin1_WholeText(benchmark::State& s) {
  AllAgainstFive(s, "german.latin1.txt", 1252, 1 << 20);
}
void BM_AllModules_JapaneseShiftJis_WholeText(benchmark::State& s) {
  AllAgainstFive(s, "japanese.sjis.txt", 932, 1 << 20);
}

}  // namespace

BENCHMARK(BM_AllModules_Russian1251_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_Russian1251_DefaultSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_GermanLatin1_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_JapaneseShiftJis_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectRussian1251_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectRussian1251_DefaultSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectGermanLatin1_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectGermanLatin1_DefaultSample)->Unit(benchmark::kMillisecond);
