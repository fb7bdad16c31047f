// Importing a 5 MB plain text and a 5 MB FictionBook end to end with the
// developer tool's import (the import window's pipeline: dispatch, reading,
// detection, the passes, the book builder and the library record) against
// bzip2 compressing the same bytes. The counters say where the time goes:
// "analysis" is the share of reading, detection and passes, the rest is the
// book builder; "pool_gain" is the import with one container worker
// divided by the import with the machine's workers (the language modules'
// reads follow the same worker count); "of_single_per_core" is the import
// over the one-worker import divided by the cores, at most 4.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XEL_Compress.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportDispatch.h"
#include "bench_compare.h"
#include "bench_import_tool.h"
#include "bench_load.h"
#include "win_folders.h"
#include "win_text.h"
#include "xelbook_lib.h"

namespace {

using bench::Bzip2;
using bench::FictionBook;
using bench::FiveMegabytes;
using bench::ImportWithTheTool;
using bench::WriteSource;

// The tool's import of the bytes against bzip2 of them, and the share of
// the analysis (reading, detection, passes) in the whole.
void ImportAgainstBzip2(benchmark::State& state, const std::string& bytes, const char* name, bool markup) {
  win::TempFolder folder("bench_import_text");
  const std::string books = folder.Path() + "/books/";
  std::filesystem::create_directories(books);
  const std::string source = folder.Path() + "/" + name;
  WriteSource(source, bytes);
  const auto ours = [&] { ImportWithTheTool(source, books); };
  const auto baseline = [&] { Bzip2(bytes); };
  bench::Compare(state, ours, baseline, 2);

  XELImportPipeline pipeline;
  XELFrontEndContext context;
  context.languagesFolder = XELWideString(win::Utf8ToUtf16(XEL_SOURCE_DIR "/data/languages/"));
  XELFrontEndPrepareLanguages(pipeline, context);
  const XELWideString path(win::Utf8ToUtf16(source));
  const double analysis = bench::Seconds(2, [&] {
    XELLoadDocument(context.engine, path, markup, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    XELAnalyseDocument(pipeline, context.engine, path, kNoPresetCodepage, markup);
    context.engine.Clear();
  });
  const double whole = bench::Seconds(2, ours);
  state.counters["analysis"] = whole > 0 ? analysis / whole : 0;
  XELContainer::SetDefaultWorkers(1);
  const double single = bench::Seconds(2, ours);
  XELContainer::SetDefaultWorkers(0);
  state.counters["pool_gain"] = whole > 0 ? single / whole : 0;
  // The goal's form: the import over the one-worker import shared out over
  // the cores (at most 4); 1 is a perfect share.
  const double cores = std::min<double>(4, XELUsableCores());
  state.counters["of_single_per_core"] = single > 0 ? whole / (single / cores) : 0;
  state.counters["MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}

void BM_ImportPlainText(benchmark::State& state) {
  ImportAgainstBzip2(state, FiveMegabytes(), "book.txt", false);
}
BENCHMARK(BM_ImportPlainText)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportFictionBook(benchmark::State& state) {
  ImportAgainstBzip2(state, FictionBook(), "book.fb2", true);
}
BENCHMARK(BM_ImportFictionBook)->Iterations(1)->Unit(benchmark::kMillisecond);

// The processor time of the tool's import of the 5 MB text and FictionBook,
// idle and with four other cores busy (bench_load.h), each import in a
// fresh process as the program's. Counters: `cpu_idle`, `cpu_busy`
// (median seconds, all threads), `cpu_ratio` (busy / idle; goal at most
// 1.3), `load_before`, `load_busy` and `cores` (the import's usable cores).
void ProcessorIdleAndBusy(benchmark::State& state, const std::string& bytes, const char* name) {
  win::TempFolder folder("bench_import_busy");
  const std::string source = folder.Path() + "/" + name;
  WriteSource(source, bytes);
  int run = 0;
  bench::IdleAndBusy figures;
  for (auto _ : state) {
    figures = bench::MeasureIdleAndBusy(3, [&](const std::vector<int>& cores) {
      const std::string books = folder.Path() + "/books" + std::to_string(run++) + "/";
      std::filesystem::create_directories(books);
      return bench::CpuSecondsInChild(cores, [&] { ImportWithTheTool(source, books); });
    });
  }
  state.counters["cpu_idle"] = figures.idle;
  state.counters["cpu_busy"] = figures.busy;
  state.counters["cpu_ratio"] = figures.idle > 0 ? figures.busy / figures.idle : 0;
  state.counters["load_before"] = figures.loadBefore;
  state.counters["load_busy"] = figures.loadBusy;
  state.counters["cores"] = figures.cores;
}

void BM_ImportProcessorIdleAndBusy(benchmark::State& state) {
  if (state.range(0) == 0)
    ProcessorIdleAndBusy(state, FiveMegabytes(), "book.txt");
  else
    ProcessorIdleAndBusy(state, FictionBook(), "book.fb2");
}
BENCHMARK(BM_ImportProcessorIdleAndBusy)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"fb2"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The tokenizer's walk over the 5 MB text alone (cp1252, as detection
// finds it), in blocks on 4 threads against one walk in the same run:
// `gain` is the one walk's time over the blocks' time.
void BM_TokenizeBlocks(benchmark::State& state) {
  const std::string bytes = FiveMegabytes();
  XELImport engine;
  const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(1252);
  const auto walk = [&](std::uint32_t workers) {
    double seconds = 0;
    for (int round = 0; round < 3; ++round) {
      engine.tokenizeWorkers = workers;
      engine.AppendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      seconds += bench::Seconds(1, [&] { engine.TokenizeStream(entry, 0); });
      engine.Clear();
    }
    return seconds;
  };
  const double one = walk(1);
  const double four = walk(4);
  for (auto _ : state) benchmark::DoNotOptimize(four);
  state.counters["one_ms"] = one * 1000;
  state.counters["four_ms"] = four * 1000;
  state.counters["gain"] = four > 0 ? one / four : 0;
}
BENCHMARK(BM_TokenizeBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
