// The whole pass chain of a markup document (tagged header, clean-up, lists
// and styles, lines and paragraphs, headings) over generated HTML of 1 MB
// and 10 MB, against tokenizing the same bytes in the same run (counter
// `ratio`: the passes' time over the tokenizer's). A flat ratio from 1 MB
// to 10 MB shows the passes stay linear.
//
// The page: sections with H2 headings and ids, paragraphs with bold,
// italic, links and references, comments, nested lists, class spans that a
// style sheet styles, a PRE block, pictures and runs of BR.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "XEL_Import.h"
#include "bench_compare.h"

namespace {

std::string MakePage(std::size_t bytes) {
  static const char* const kWords[] = {"the",    "keeper",  "light", "of",     "north",   "sea",
                                       "ledger", "and",     "wrote", "every",  "night",   "ships",
                                       "birds",  "weather", "in",    "grey",   "boat",    "harbour",
                                       "rocks",  "long",    "time",  "letter", "A&amp;B", "&#233;t&eacute;"};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const auto words = [&](int count) {
    std::string text;
    for (int w = 0; w < count; ++w) {
      if (w > 0) text += (w % 11 == 0) ? "\n" : " ";
      text += kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    return text;
  };
  std::string page = "<html><head><title>Bench</title><style>.n{font-weight:bold}</style></head><body>\n";
  int section = 0;
  while (page.size() < bytes) {
    ++section;
    page += "<h2 id=\"s" + std::to_string(section) + "\">Section " + std::to_string(section) + "</h2>\n";
    for (int p = 0; p < 8; ++p) {
      page += "<p>" + words(10) + " <b>" + words(3) + "</b> <em>" + words(2) + "</em> <a href=\"#s" +
              std::to_string(section + 1) + "\">" + words(2) + "</a> <span class=\"n\">" + words(4) + "</span> " +
              words(20) + "<!-- note " + words(3) + " --></p>\n";
    }
    page += "<ul><li>" + words(4) + "<li>" + words(5) + "<ol><li>" + words(3) + "<li>" + words(3) + "</ol></ul>\n";
    page += "<pre>  code   " + words(4) + "\n  more</pre><br><br><br><img src=\"p" + std::to_string(section % 7) +
            ".png\">\n";
  }
  return page + "</body></html>\n";
}

void Tokenize(XELImport& engine, const std::string& text) {
  engine.Clear();
  engine.AppendControl(kXELCodeParagraphPerLine);
  for (std::size_t at = 0; at < text.size(); at += 65536)
    engine.AppendBytes(text.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(65536, text.size() - at)));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
}

void BM_HtmlPassChain(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)) << 20);
  static const char kSheet[] = ".n { font-weight: bold }";
  XELImport engine;
  double tokenizing = 0;
  double passes = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    tokenizing += bench::Seconds(1, [&] { Tokenize(engine, page); });
    passes += bench::Seconds(1, [&] {
      engine.ParseStyleSheet(reinterpret_cast<const std::uint8_t*>(kSheet), sizeof(kSheet) - 1);
      engine.ReadTaggedHeader();
      engine.NormaliseMarkup();
      engine.ResolveListsAndStyles();
      engine.BuildParagraphs(16384);
      engine.DetectHeadings(XELWideString());
    });
    lines = 0;
    for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) ++lines;
    engine.Clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["ratio"] = tokenizing > 0 ? passes / tokenizing : 0;
  state.counters["passes_s"] = passes / static_cast<double>(state.iterations());
  state.counters["tokenize_s"] = tokenizing / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_HtmlPassChain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
