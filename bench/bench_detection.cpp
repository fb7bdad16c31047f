// Code-page and language detection of a 1 MB text with the five delivered
// language modules, against decoding the same bytes once with the code-page
// converter, in the same run. `ratio` is detection time / decoding time.
// Two budgets: the whole text (every task scores 1 MB) and the program's
// default sample of 32,768 units per task. Then the import engine's
// detection side by side against one trial after another (below).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XELCodepage.h"
#include "XEL_Import.h"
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

// The import engine's detection with every delivered module of a 5 MB
// English book in UTF-8 (markup without a HEAD, so that every META trial
// walks its budget, or plain text): the dictionary trials side by side on
// the machine's cores against one after another, in the same run. `ratio`
// is side by side / one after another.
void EngineSideBySide(benchmark::State& state, bool markup) {
  std::string text = markup ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook>\n<body>" : "";
  while (text.size() < (5u << 20))
    text += markup ? "<p>  The licence is free for works of every kind, and all of them may share it. "
                     "<emphasis>end</emphasis></p>\n"
                   : "  The licence is free for works of every kind, and all of them may share it.\r\n";
  XELImport engine;
  const XELWideString folder(win::Utf8ToUtf16(std::string(XEL_SOURCE_DIR) + "/data/languages/"));
  XELOpt node;
  XELLoadLanguageModuleList(node, folder);
  for (const XELWideString& path : XELEnabledLanguageModules(node, folder))
    XELLoadLanguageModule(engine.detector, path, nullptr);
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  const XELSpellCheckCodepage* found = nullptr;
  const auto detect = [&](std::uint32_t workers) {
    engine.detectionWorkers = workers;
    engine.detector.ResetScores();
    XELWideString language;
    found = engine.DetectEncoding(32768, markup, language);
    benchmark::DoNotOptimize(found);
  };
  bench::Compare(
      state, [&] { detect(0); }, [&] { detect(1); }, 10);
  if (!found || found->number != kXELCodepageUTF8) state.SkipWithError("detected the wrong code page");
}

void BM_Engine_AllModules_Utf8Markup(benchmark::State& s) {
  EngineSideBySide(s, true);
}
void BM_Engine_AllModules_Utf8Text(benchmark::State& s) {
  EngineSideBySide(s, false);
}

}  // namespace

BENCHMARK(BM_Engine_AllModules_Utf8Markup)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Engine_AllModules_Utf8Text)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AllModules_Russian1251_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_Russian1251_DefaultSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_GermanLatin1_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllModules_JapaneseShiftJis_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectRussian1251_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectRussian1251_DefaultSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectGermanLatin1_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectGermanLatin1_DefaultSample)->Unit(benchmark::kMillisecond);
