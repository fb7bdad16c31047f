// Global.cfg of a 100,000-book library (subtree 2311 with one record per
// book) loaded and saved as the start and the close do, against reading and
// writing the same bytes raw (the save's baseline also syncs and renames,
// as a safe replacement of a file must). The counter `ratio` is our time
// divided by the baseline's, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "XEL_Config.h"
#include "XEL_DefaultSettings.h"
#include "XEL_Keyboard.h"
#include "XEL_Options.h"
#include "XEL_Settings.h"
#include "bench_compare.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// Builds one settings tree in memory and saves it to a temporary folder. The load benchmark then
// reads that file repeatedly, and the save benchmark writes the same tree repeatedly. The raw
// baselines move exactly the bytes that the first save produced.
constexpr int kBooks = 100000;

void BuildConfig(XELOpt& config) {
  XELOptions settings;
  XELDefaultSettings::StoreToConfig(settings, config);
  XELStoreShortCuts(ReaderShortCutsDefault, LibraryShortCutsDefault, config);
  XELCreateBuiltInProfiles(*config.FindOrAdd(kCfgProfiles));
  XELOpt* books = config.FindOrAdd(kCfgBooks);
  for (int i = 0; i < kBooks; ++i) {
    const std::u16string n = win::Utf8ToUtf16(std::to_string(i));
    // The loop index is the record's key, so each pass adds a new record under the books node.
    XELOpt* b = books->FindOrAdd(static_cast<std::uint32_t>(i));
    b->SetTextValue(XELWideString(u"Book " + n + u".qlb"));
    b->SetText(1, XELWideString(u"Author Surname " + n));
    b->SetText(2, XELWideString(u"A title of the book number " + n));
    b->SetText(3, XELWideString(u"Series"));
    b->SetText(4, XELWideString(u"Category"));
    b->SetInt64(5, 1000000 + i);
    // Cycles through 0 to 100: book 100 gets 100 and book 101 starts again at 0.
    b->SetInt(6, i % 101);
    b->SetInt(7, 1251);
    b->SetDouble(8, 46000.5 + i);
  }
}

std::vector<char> ReadRaw(const std::string& path) {
  std::vector<char> bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  // Seeking to the end yields the size. The pread below takes its own offset, so the position left
  // at the end does not matter.
  const off_t size = lseek(fd, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(size));
  pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  return bytes;
}

void WriteRaw(const std::string& folder, const std::vector<char>& bytes) {
  const std::string tmp = folder + "raw.tmp", target = folder + "raw.cfg";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. The sync of the folder further down makes the rename itself durable.
  fsync(fd);
  close(fd);
  std::rename(tmp.c_str(), target.c_str());
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  fsync(dir);
  close(dir);
}

// Members initialise in the order of declaration: folder needs temp, and wide needs folder, so
// keep that order.
struct Setup {
  win::TempFolder temp{"bench-config"};
  std::string folder = temp.Path() + "/";
  XELWideString wide{win::Utf8ToUtf16(folder)};
  XELOpt config;
  std::vector<char> bytes;
  Setup() {
    BuildConfig(config);
    XELSaveGlobalConfig(wide, config);
    bytes = ReadRaw(folder + "Global.cfg");
  }
};

void BM_LoadGlobalCfg100kBooks(benchmark::State& state) {
  Setup s;
  state.counters["bytes"] = static_cast<double>(s.bytes.size());
  bench::Compare(
      state,
      [&] {
        // A new tree for each call, so no load finds records of an earlier one. Its destruction
        // falls inside the timed work too.
        XELOpt tree;
        benchmark::DoNotOptimize(XELLoadGlobalConfig(s.wide, tree));
      },
      [&] { benchmark::DoNotOptimize(ReadRaw(s.folder + "Global.cfg").data()); }, 3);
}
// The three iterations run the load alone. Compare then times three rounds of the baseline and
// three more loads, and only those rounds make the ratio.
BENCHMARK(BM_LoadGlobalCfg100kBooks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveGlobalCfg100kBooks(benchmark::State& state) {
  Setup s;
  bench::Compare(
      state, [&] { XELSaveGlobalConfig(s.wide, s.config); }, [&] { WriteRaw(s.folder, s.bytes); }, 3);
}
BENCHMARK(BM_SaveGlobalCfg100kBooks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
