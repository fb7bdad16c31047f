// Importing plain texts of 5, 20 and 100 MB end to end with the developer
// tool's import, each in a child process so that its peak resident memory
// is its own. Counters: the seconds of one import, the peak memory per
// source byte, the time against reading the same file (the baseline of this
// run), and the time against the 5 MB import (linear growth gives 4 and 20).
// `base_MB` is the peak of importing a one-line text in the same way (the
// code, libraries and tables every import maps, whatever its size) and
// `above_base_per_source_byte` the peak beyond it per source byte: what
// grows with the book.
//   build/release/bench/bench_import_sizes --benchmark_filter=Import
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "bench_compare.h"
#include "win_folders.h"
#include "xelbook_lib.h"

namespace {

std::string Text(std::size_t bytes) {
  std::string one;
  if (std::FILE* f = std::fopen(XEL_SOURCE_DIR "/tests/fixtures/text/gpl-3.txt", "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) one.append(buffer, n);
    std::fclose(f);
  }
  if (one.empty()) one = "The quick brown fox jumps over the lazy dog.\n\n";
  std::string text;
  text.reserve(bytes + one.size());
  while (text.size() < bytes) text += one;
  text.resize(bytes);
  return text;
}

void ReadWhole(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  benchmark::DoNotOptimize(bytes.data());
}

struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
};

// `xelbook import SOURCE --to BOOKS` in a child process.
ChildRun ImportInChild(const std::string& source, const std::string& books) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::ostringstream out, err;
    const int code = xelbook::Import({source}, books, out, err, XEL_SOURCE_DIR "/data/languages");
    _exit(code);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  std::error_code ignored;
  std::filesystem::remove_all(books, ignored);
  return run;
}

// The peak of a one-line import, measured once a run.
double BaseKiB() {
  static const double base = [] {
    win::TempFolder folder("bench_import_sizes_base");
    const std::string source = folder.Path() + "/line.txt";
    if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
      std::fputs("One line.\n", f);
      std::fclose(f);
    }
    return static_cast<double>(ImportInChild(source, folder.Path() + "/books").peakKiB);
  }();
  return base;
}

std::map<std::int64_t, double>& SecondsBySize() {
  static std::map<std::int64_t, double> seconds;
  return seconds;
}

void BM_ImportPlainText(benchmark::State& state) {
  const std::int64_t megabytes = state.range(0);
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  win::TempFolder folder("bench_import_sizes");
  const std::string source = folder.Path() + "/text.txt";
  {
    const std::string text = Text(size);
    if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ChildRun run;
  for (auto _ : state) run = ImportInChild(source, folder.Path() + "/books");
  const double read = bench::Seconds(3, [&] { ReadWhole(source); }) / 3;
  SecondsBySize()[megabytes] = run.seconds;
  state.counters["seconds"] = run.seconds;
  state.counters["peak_bytes_per_source_byte"] = static_cast<double>(run.peakKiB) * 1024 / static_cast<double>(size);
  state.counters["base_MB"] = BaseKiB() / 1024;
  state.counters["above_base_per_source_byte"] =
      (static_cast<double>(run.peakKiB) - BaseKiB()) * 1024 / static_cast<double>(size);
  state.counters["ratio"] = read > 0 ? run.seconds / read : 0;
  const auto five = SecondsBySize().find(5);
  if (five != SecondsBySize().end() && five->second > 0) state.counters["time_vs_5MB"] = run.seconds / five->second;
}
BENCHMARK(BM_ImportPlainText)->Arg(5)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
