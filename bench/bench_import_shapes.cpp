// Crafted HTML whose tags a naive clean-up walks quadratically, imported end
// to end with the developer tool's import (detection, the passes, the book
// builder) at 100 KB, 400 KB and 1.6 MB. Each size is timed in the same run
// and reported against the 100 KB one (counters `x400k` and `x1600k`):
// linear work gives about 4 and 16, a quadratic walk 16 and 256. The
// baseline `ratio` is the 1.6 MB import against bzip2 of the same bytes.
//
// Shapes: a stray "<" that no ">" follows ("x <a "), unmatched closing
// tags after many open ones ("w<br>" then "</x>"), and style tags that never
// close against closing tags of another style ("w<b>" then "y</strong>").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "bench_import_tool.h"
#include "win_folders.h"

namespace {

std::string Shape(const std::string& head, const std::string& tail, std::size_t bytes) {
  const std::size_t unit = head.size() + tail.size();
  std::string out = "<html><body>\n";
  for (std::size_t i = 0; i * unit < bytes; ++i) out += head;
  for (std::size_t i = 0; i * unit < bytes; ++i) out += tail;
  return out;
}

double ImportSeconds(const std::string& folder, const std::string& bytes) {
  const std::string source = folder + "/shape.htm";
  bench::WriteSource(source, bytes);
  const std::string books = folder + "/books/";
  std::filesystem::create_directories(books);
  return bench::Seconds(1, [&] { bench::ImportWithTheTool(source, books); });
}

void ImportShape(benchmark::State& state, const std::string& head, const std::string& tail) {
  win::TempFolder folder("bench_import_shapes");
  const std::string small = Shape(head, tail, 100 << 10);
  const std::string middle = Shape(head, tail, 400 << 10);
  const std::string large = Shape(head, tail, 1600 << 10);
  double t100 = 0, t400 = 0, t1600 = 0;
  for (auto _ : state) {
    t100 = ImportSeconds(folder.Path(), small);
    t400 = ImportSeconds(folder.Path(), middle);
    t1600 = ImportSeconds(folder.Path(), large);
  }
  const double base = bench::Seconds(1, [&] { bench::Bzip2(large); });
  state.counters["ms100k"] = t100 * 1000;
  state.counters["x400k"] = t100 > 0 ? t400 / t100 : 0;
  state.counters["x1600k"] = t100 > 0 ? t1600 / t100 : 0;
  state.counters["ratio"] = base > 0 ? t1600 / base : 0;
}

void BM_StrayLessThan(benchmark::State& state) {
  ImportShape(state, "x <a ", "");
}
BENCHMARK(BM_StrayLessThan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnmatchedClosingTags(benchmark::State& state) {
  ImportShape(state, "w<br>", "</x>");
}
BENCHMARK(BM_UnmatchedClosingTags)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnclosedStyleTags(benchmark::State& state) {
  ImportShape(state, "w<b>", "y</strong>");
}
BENCHMARK(BM_UnclosedStyleTags)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
