// Importing a 5 MB plain text end to end (reading, detection, the passes and
// the book builder) against bzip2 compressing the same text. The counters
// say where the time goes: "analysis" is the share of reading, detection
// and passes, the rest is the book builder.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "XEL_FrontEnd.h"
#include "XEL_ImportDispatch.h"
#include "bench_compare.h"
#include "win_folders.h"
#include "win_text.h"

namespace {

std::string FiveMegabytes() {
  std::FILE* f = std::fopen(XEL_SOURCE_DIR "/tests/fixtures/text/gpl-3.txt", "rb");
  std::string one;
  if (f != nullptr) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) one.append(buffer, n);
    std::fclose(f);
  }
  if (one.empty()) one = "The quick brown fox jumps over the lazy dog.\n\n";
  std::string text;
  while (text.size() < (5u << 20)) text += one;
  return text;
}

void BM_ImportPlainText(benchmark::State& state) {
  const std::string text = FiveMegabytes();
  win::TempFolder folder("bench_import_text");
  const std::string books = folder.Path() + "/books/";
  std::filesystem::create_directories(books);
  const std::string source = folder.Path() + "/book.txt";
  if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  XELImportPipeline pipeline;
  pipeline.AddImportedBook = nullptr;  // no library: the book file alone
  pipeline.SetBooksFolder(XELWideString(win::Utf8ToUtf16(books)));
  XELFrontEndContext context;
  context.languagesFolder = XELWideString(win::Utf8ToUtf16(XEL_SOURCE_DIR "/data/languages/"));
  XELFrontEndPrepareLanguages(pipeline, context);
  const XELWideString path(win::Utf8ToUtf16(source));
  const XELImportSource job{path, path, nullptr};

  const auto ours = [&] {
    const XELWideString book = XELImportTextFile(pipeline, context, job, false);
    std::filesystem::remove(win::Utf16ToUtf8(book.View()));
  };
  std::vector<char> packed(text.size() + text.size() / 100 + 600);
  const auto baseline = [&] {
    unsigned int length = static_cast<unsigned int>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(text.data()),
                             static_cast<unsigned int>(text.size()), 9, 0, 0);
    benchmark::DoNotOptimize(length);
  };
  bench::Compare(state, ours, baseline, 2);

  // The analysis alone, from the same bytes.
  const double analysis = bench::Seconds(2, [&] {
    XELLoadDocument(context.engine, path, false, text.data(), static_cast<std::int32_t>(text.size()));
    XELAnalyseDocument(pipeline, context.engine, path, kNoPresetCodepage, false);
    context.engine.Clear();
  });
  const double whole = bench::Seconds(2, ours);
  state.counters["analysis"] = whole > 0 ? analysis / whole : 0;
  state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ImportPlainText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
