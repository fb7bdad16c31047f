// Importing a LIT book of about 1 MB of text (tests/fixtures/lit/long.lit,
// made by calibre; its documents lie in one LZX section of some 120 KiB
// compressed) into the markup engine: opening the container, rebuilding the
// package, decoding every document of the reading order (each reads its
// section anew) and the engine's analysis passes. The baseline decodes the
// book's compressed section once with the LZX decoder. `ratio` is the
// import's time over that of the decoding alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "XEL_FrontEndHelp.h"
#include "bench_compare.h"
#include "formats/xel_lit.h"

namespace {

const std::string kFixture = std::string(XEL_SOURCE_DIR) + "/tests/fixtures/lit/long.lit";

void BM_LitImport(benchmark::State& state) {
  const XELWideString path = XELWideString::FromAnsiString(kFixture);
  XELLit probe;
  const XELLitEntry* content = nullptr;
  if (probe.Open(path) == 0) content = probe.FindEntry(u"/data/html1/content");
  if (content == nullptr || content->section == 0) {
    state.SkipWithError("fixture not readable");
    return;
  }
  std::vector<std::uint8_t> section;
  auto decodeOnly = [&] {
    if (!probe.ReadSection(*content, section)) section.clear();
    benchmark::DoNotOptimize(section.data());
  };
  decodeOnly();
  const std::int64_t bytes = static_cast<std::int64_t>(section.size());

  XELImportPipeline pipeline;
  XELImport engine;
  auto import = [&] {
    XELLit lit;
    if (lit.Open(path) != 0 || XELLitImportPackage(lit, engine) || XELLitImportCoverImage(lit, engine)) {
      engine.Clear();
      return;
    }
    XELAnalyseDocument(pipeline, engine, path, 28591, true);
    engine.Clear();
  };
  bench::Compare(state, import, decodeOnly, 5);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_LitImport)->Unit(benchmark::kMillisecond);

}  // namespace
