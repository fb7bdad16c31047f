// Reading speed of the RTF reader: a document of about 2 MB (the body of the
// LibreOffice fixtures repeated, pictures and all) read from memory into the
// engine. Baseline: the same bytes taken as a plain text in code page 1252
// (appended and tokenized by the engine, as the text front end does). `ratio`
// is the reader's time divided by the baseline's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "XEL_Import.h"
#include "XEL_Rtf.h"
#include "bench_compare.h"

namespace {

std::string MakeDocument() {
  std::ifstream in(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/rtf/picture.libreoffice.rtf", std::ios::binary);
  const std::string one((std::istreambuf_iterator<char>(in)), {});
  std::ifstream in2(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/rtf/story.libreoffice.rtf", std::ios::binary);
  const std::string two((std::istreambuf_iterator<char>(in2)), {});
  // Everything inside the outermost group, many times over.
  const std::string body = one.substr(1, one.size() - 3) + two.substr(1, two.size() - 3);
  std::string doc = "{\\rtf1\\ansi";
  while (doc.size() < (2u << 20)) doc += "{" + body + "}";
  return doc + "}";
}

void BM_RtfRead(benchmark::State& state) {
  const std::string doc = MakeDocument();
  XELImport engine;
  XELRtf reader;
  const auto ours = [&] {
    reader.OpenMemory(doc.data(), static_cast<std::int32_t>(doc.size()));
    reader.Import(engine);
    benchmark::DoNotOptimize(engine.lastOutput);
  };
  const auto baseline = [&] {
    engine.Clear();
    engine.AppendBytes(doc.data(), static_cast<std::int32_t>(doc.size()));
    engine.TokenizeStream(engine.detector.FindCodepage(1252), 0);
    benchmark::DoNotOptimize(engine.lastItem);
  };
  bench::Compare(state, ours, baseline, 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RtfRead)->Unit(benchmark::kMillisecond);

}  // namespace
