// The start-up scan of a books folder whose books are all unchanged since
// the last run (every book is built from its cached record; no file is
// opened) against listing the same folder and stat-ing every file in the
// same run. Counters: `ratio` (scan time / listing time), `ns_per_book` of
// the scan and of the listing, and `peak_bytes_per_book`, the growth of the
// process's peak resident memory during one scan divided by the books.
//
// The folder is generated in a private temporary folder: one small book
// built with the container engine, copied N times, and a configuration with
// one cached record per book as the settings save writes it (authors,
// titles, series and categories varying, so that the trees have many
// nodes). 10,000 books always; 100,000 when XEL_BENCH_LIBRARY_100K is set.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "XELKeys.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "platform/win/win_folders.h"
#include "win_text.h"

namespace {

// A book with a small "Text" stream and its "PubInfo" record.
void MakeBook(const std::string& path) {
  XELContainer c;
  XELContainerSecurity* security =
      c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  win::Files().Write(h, "XELContainer 1.0", 16);
  c.Create(h, win::Utf8ToUtf16(path), 1u << 20, security, 1, 16, 8, XELKeys::Seed(XELKeyId::ContainerDigest));
  std::string text(2000, 'x');
  XELContainerOpenedFile* f = c.CreateFile(u"Text", u"", 1, security);
  f->Write(text.data(), static_cast<std::int32_t>(text.size()), 0);
  c.CloseFile(f);
  c.Close();
}

XELWideString Wide(const std::string& text) {
  return XELWideString(win::Utf8ToUtf16(text));
}

struct Shelf {
  win::TempFolder tmp{"xel-bench-scan"};
  std::string folder = tmp.Path() + "/";
  XELOpt config;
  std::int32_t books;

  explicit Shelf(std::int32_t count) : books(count) {
    MakeBook(folder + "seed.qlb");
    XELOpt* records = config.FindOrAdd(kConfigBookRecords);
    config.SetInt(kConfigVersion, 965);
    for (std::int32_t i = 0; i < count; ++i) {
      std::string name = "Book " + std::to_string(i) + ".qlb";
      std::filesystem::copy_file(folder + "seed.qlb", folder + name);
      std::uint32_t sl = 0, sh = 0, cl = 0, ch = 0, wl = 0, wh = 0;
      XELGetFileInfo(Wide(folder + name), sl, sh, cl, ch, wl, wh);
      XELOpt* record = records->AddChild();
      record->SetTextValue(Wide(name));
      record->SetUInt(kPubInfoSizeLow, sl);
      record->SetUInt(kPubInfoSizeHigh, sh);
      record->SetUInt(kPubInfoCreatedLow, cl);
      record->SetUInt(kPubInfoCreatedHigh, ch);
      record->SetUInt(kPubInfoWrittenLow, wl);
      record->SetUInt(kPubInfoWrittenHigh, wh);
      record->SetText(kPubInfoAuthor,
                      Wide("Writer " + std::to_string(i % 997) + " &Surname" + std::to_string(i % 331)));
      record->SetText(kPubInfoTitle, Wide("Title of book " + std::to_string(i)));
      record->SetText(kPubInfoSeries, Wide("Series " + std::to_string(i % 211) + "\\" + std::to_string(i % 7)));
      record->SetText(kPubInfoCategory, Wide("Fiction\\Kind " + std::to_string(i % 17)));
      record->SetAnsiString(kPubInfoFileSizeText, "123456");
      record->SetAnsiString(kPubInfoLetterCount, "120000");
      record->SetAnsiString(kPubInfoImportDate, "2026-12-14  10:00:00");
      record->SetInt(kPubInfoPercent, i % 100);
    }
    std::filesystem::remove(folder + "seed.qlb");
  }
};

Shelf& ShelfOf(std::int32_t count) {
  static std::map<std::int32_t, std::unique_ptr<Shelf>> shelves;
  auto& shelf = shelves[count];
  if (shelf == nullptr) shelf = std::make_unique<Shelf>(count);
  return *shelf;
}

// The baseline: every entry of the folder listed and stat-ed.
std::int32_t ListAndStat(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::int32_t files = 0;
  struct stat st;
  while (dirent* entry = ::readdir(dir))
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++files;
  ::closedir(dir);
  return files;
}

// Resident memory in bytes: the current size or the peak ("VmRSS", "VmHWM").
std::int64_t Memory(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field) + 1) * 1024;
  return 0;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ScanUnchangedBooks(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  if (count > 10000 && std::getenv("XEL_BENCH_LIBRARY_100K") == nullptr) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_100K to run the 100,000-book folder");
    return;
  }
  Shelf& shelf = ShelfOf(count);
  XELWideString folder = Wide(shelf.folder);
  double scanSeconds = 0, listSeconds = 0;
  std::int64_t peak = 0;
  std::int32_t rounds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ListAndStat(shelf.folder));
    auto listed = std::chrono::steady_clock::now();
    listSeconds += std::chrono::duration<double>(listed - start).count();

    ResetPeak();
    std::int64_t before = Memory("VmRSS:");
    auto library = std::make_unique<XELLibrary>();
    library->booksFolder = folder;
    auto scanStart = std::chrono::steady_clock::now();
    std::int32_t created = library->ScanBooksFolder(folder, shelf.config, nullptr);
    scanSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();
    peak = std::max(peak, Memory("VmHWM:") - before);
    if (created != count || library->firstBook == nullptr || library->firstBook->title.IsEmpty())
      state.SkipWithError("the scan did not build every book from its record");
    state.PauseTiming();
    library.reset();
    state.ResumeTiming();
    ++rounds;
  }
  state.counters["ratio"] = listSeconds > 0 ? scanSeconds / listSeconds : 0;
  state.counters["ns_per_book"] = scanSeconds * 1e9 / (static_cast<double>(count) * rounds);
  state.counters["list_ns_per_book"] = listSeconds * 1e9 / (static_cast<double>(count) * rounds);
  state.counters["peak_bytes_per_book"] = static_cast<double>(peak) / count;
}

}  // namespace

BENCHMARK(BM_ScanUnchangedBooks)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
