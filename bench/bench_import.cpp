// Importing 200 small ready books through the import run into a library of
// 1,000 and of 10,000 books: the time per file must not grow with the
// library (the duplicate test is one hash look-up, not a walk over every
// record). The baseline is copying the same 200 files into an empty folder
// in the same run; `ratio` is the import's time divided by the copy's,
// `files_per_second` the import's rate and `cpu_us_per_file` the processor
// time per file (the wall time is mostly the disk's syncs, which vary).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "../tests/import/import_test_util.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "platform/win/win_folders.h"

namespace {

constexpr int kFiles = 200;

struct Sources {
  win::TempFolder tmp{"xel-bench-import"};
  std::string folder = tmp.Path() + "/incoming";
  std::vector<XELWideString> files;
  Sources() {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = folder + "/Book " + std::to_string(i) + ".qlb";
      importtest::MakeQlb(path, {u"Book", u"number", win::Utf8ToUtf16(std::to_string(i))});
      files.push_back(importtest::W(path));
    }
  }
};

Sources& S() {
  static Sources s;
  return s;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh, empty folder for one round.
std::string FreshFolder(const std::string& name) {
  const std::string path = S().tmp.Path() + "/" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

double CopyAll() {
  const std::string target = FreshFolder("copies");
  return Seconds([&] {
    for (const XELWideString& f : S().files)
      XELCopyFile(f, importtest::W(target + "/" + importtest::U(XELExtractFileName(f))), 18);
  });
}

void ImportIntoLibrary(benchmark::State& state) {
  const auto books = static_cast<int>(state.range(0));
  double imported = 0, copied = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    XELLibrary library;
    auto* shelf = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    for (int i = 0; i < books; ++i) {
      auto* b = new XELLibraryFile(library, nullptr, shelf, "0",
                                   importtest::W("/library/Shelf book " + std::to_string(i) + ".qlb"));
      b->fileName = importtest::W("/old/source " + std::to_string(i) + ".txt");
      b->fileSizeText = std::to_string(1000 + i);
    }
    const std::string folder = FreshFolder("books");
    XELImportPipeline pipeline;
    pipeline.Library = &library;
    library.booksFolder = importtest::W(folder);
    pipeline.SetBooksFolder(importtest::W(folder + "/"));
    pipeline.TempFolder = importtest::W(S().tmp.Path() + "/");
    for (const XELWideString& f : S().files) pipeline.Queue.AppendFile(f);
    state.ResumeTiming();
    const std::clock_t cpuStart = std::clock();
    imported += Seconds([&] { pipeline.Run(); });
    cpu += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.PauseTiming();
    if (library.bookCount != books + kFiles) state.SkipWithError("not every book was imported");
    copied += CopyAll();
    state.ResumeTiming();
  }
  state.counters["files_per_second"] = imported > 0 ? kFiles * static_cast<double>(state.iterations()) / imported : 0;
  state.counters["ratio"] = copied > 0 ? imported / copied : 0;
  state.counters["cpu_us_per_file"] = cpu * 1e6 / (kFiles * static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(ImportIntoLibrary)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
