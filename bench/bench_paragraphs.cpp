// The lines pass and the heading pass over a hard-wrapped plain text of
// 1 MB and 10 MB, against tokenizing the same text in the same run (counter
// `ratio`: the two passes' time over the tokenizer's). A flat ratio from
// 1 MB to 10 MB shows the passes stay linear.
//
// The text: paragraphs of ordinary words wrapped at 70 columns with blank
// lines between them, a "Chapter N" line every 40 paragraphs and a page
// number alone on its line every 50 lines, so that the number chains see
// thousands of candidates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "XEL_Import.h"
#include "bench_compare.h"

namespace {

std::string MakeText(std::size_t bytes) {
  static const char* const kWords[] = {"the",   "keeper",  "light", "of",     "north", "sea",      "ledger", "and",
                                       "wrote", "every",   "night", "ships,", "birds", "weather.", "in",     "grey",
                                       "boat",  "harbour", "rocks", "long",   "time",  "letter",   "e.g.",   "3.14"};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::string text;
  text.reserve(bytes + 200);
  std::string line;
  int paragraphs = 0;
  int lines = 0;
  int page = 1;
  while (text.size() < bytes) {
    if (paragraphs % 40 == 0) text += "Chapter " + std::to_string(paragraphs / 40 + 1) + "\n\n";
    const int words = 40 + static_cast<int>(next() % 80);
    line = "The";
    for (int w = 0; w < words; ++w) {
      const std::string word = kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
      if (line.size() + 1 + word.size() > 70) {
        text += line + "\n";
        line = word;
        if (++lines % 50 == 0) text += "\n" + std::to_string(page++) + "\n\n";
      } else {
        line += " " + word;
      }
    }
    text += line + ".\n\n";
    ++paragraphs;
  }
  return text;
}

void Tokenize(XELImport& engine, const std::string& text) {
  engine.Clear();
  engine.AppendControl(kXELCodeReflow);
  for (std::size_t at = 0; at < text.size(); at += 65536)
    engine.AppendBytes(text.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(65536, text.size() - at)));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
}

std::int32_t ChapterWord(const void*, std::u16string_view word) {
  return word == u"Chapter" || word == u"CHAPTER" ? 0 : -1;
}

void BM_ParagraphsAndHeadings(benchmark::State& state) {
  const std::string text = MakeText(static_cast<std::size_t>(state.range(0)) << 20);
  XELImport engine;
  double tokenizing = 0;
  double passes = 0;
  std::int64_t lines = 0;
  std::int64_t headings = 0;
  for (auto _ : state) {
    tokenizing += bench::Seconds(1, [&] { Tokenize(engine, text); });
    passes += bench::Seconds(1, [&] {
      engine.BuildParagraphs(16384);
      engine.DetectHeadings(&ChapterWord, nullptr);
    });
    lines = 0;
    headings = 0;
    for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
      ++lines;
      headings += line->heading;
    }
    engine.Clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = tokenizing > 0 ? passes / tokenizing : 0;
  state.counters["passes_s"] = passes / static_cast<double>(state.iterations());
  state.counters["tokenize_s"] = tokenizing / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["headings"] = static_cast<double>(headings);
}
BENCHMARK(BM_ParagraphsAndHeadings)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5);

// The lines pass alone over the 5 MB text, in blocks on 4 threads against
// one walk, the two taking turns in the same run: `gain` is the one walk's
// time over the blocks' time.
void BM_LinesBlocks(benchmark::State& state) {
  const std::string text = MakeText(5 << 20);
  XELImport engine;
  double seconds[2] = {0, 0};
  std::uint32_t blocks = 0;
  for (int round = 0; round < 6; ++round) {
    const int which = round % 2;
    Tokenize(engine, text);
    engine.paragraphWorkers = which == 0 ? 1 : 4;
    seconds[which] += bench::Seconds(1, [&] { engine.BuildParagraphs(16384); });
    if (which == 1) blocks = engine.paragraphBlocks;
    engine.Clear();
  }
  for (auto _ : state) benchmark::DoNotOptimize(blocks);
  state.counters["one_ms"] = seconds[0] / 3 * 1000;
  state.counters["four_ms"] = seconds[1] / 3 * 1000;
  state.counters["gain"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
  state.counters["blocks"] = blocks;
}
BENCHMARK(BM_LinesBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
