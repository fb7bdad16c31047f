// The index exports of a large library: every book chosen, written as a
// collection database and as an HTML page (the walk, the tree or the page,
// the file), against saving Global.cfg with the same records in the same
// run (the records built from the books, then the configuration written as
// the close does). Each run happens in a child process of its own, so its
// peak memory is its own. Counters: `ratio` (our time / the baseline's),
// seconds of both, `peak_mib` and `base_peak_mib` (growth of the peak
// resident memory during the run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "XEL_Config.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryExport.h"
#include "XEL_Options.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

struct Outcome {
  double seconds = 0;
  double peakMiB = 0;
};

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void FillLibrary(XELLibrary& library, int books) {
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  for (int i = 0; i < books; ++i) {
    const std::u16string n = win::Utf8ToUtf16(std::to_string(i));
    XELOpt record;
    record.SetText(kPubInfoAuthor, XELWideString(u"Surname" + n + u" Name"));
    record.SetText(kPubInfoTitle, XELWideString(u"A title of the book number " + n));
    record.SetText(kPubInfoSeries, XELWideString(u"Series " + n.substr(0, 3)));
    record.SetText(kPubInfoCategory, XELWideString(u"Category"));
    record.SetText(kPubInfoFileName, XELWideString(u"book" + n + u".txt"));
    record.SetAnsiString(kPubInfoFileSizeText, std::to_string(100000 + i));
    record.SetAnsiString(kPubInfoLetterCount, std::to_string(90000 + i));
    record.SetAnsiString(kPubInfoImportDate, "2026.12.15 08:00:00");
    auto* b = new XELLibraryFile(library, &record, main, std::to_string(50000 + i),
                                 XELWideString(u"/books/Book " + n + u".qlb"));
    b->workMark = true;
  }
}

// One run in a child: the library is built, then `work` is timed.
Outcome InChild(int books, const std::function<void(XELLibrary&)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Outcome o;
    {
      XELLibrary library;
      FillLibrary(library, books);
      const long before = PeakKiB();
      const auto t0 = std::chrono::steady_clock::now();
      work(library);
      o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      o.peakMiB = static_cast<double>(PeakKiB() - before) / 1024.0;
    }
    if (write(fds[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Outcome o;
  if (read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return o;
}

void SaveGlobalCfg(XELLibrary& library, const std::string& folder) {
  XELOpt config;
  XELOpt* records = config.FindOrAdd(kCfgBooks);
  std::uint32_t id = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    b->ToPubInfo(*records->SetText(id++, XELExtractFileName(b->path)), true);
  XELSaveGlobalConfig(XELWideString(win::Utf8ToUtf16(folder)), config);
}

void Report(benchmark::State& state, const Outcome& ours, const Outcome& base) {
  state.SetIterationTime(ours.seconds);
  state.counters["seconds"] = ours.seconds;
  state.counters["base_seconds"] = base.seconds;
  state.counters["ratio"] = base.seconds > 0 ? ours.seconds / base.seconds : 0;
  state.counters["peak_mib"] = ours.peakMiB;
  state.counters["base_peak_mib"] = base.peakMiB;
}

void BM_IndexExportDatabase(benchmark::State& state) {
  win::TempFolder temp{"bench-index-export"};
  const std::string folder = temp.Path() + "/";
  const int books = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const Outcome ours = InChild(books, [&](XELLibrary& library) {
      XELExportIndexDatabase(library, XELWideString(win::Utf8ToUtf16(folder + "index.cfg")), {});
    });
    const Outcome base = InChild(books, [&](XELLibrary& library) { SaveGlobalCfg(library, folder); });
    Report(state, ours, base);
  }
}
BENCHMARK(BM_IndexExportDatabase)->Arg(100000)->Arg(500000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IndexExportHtml(benchmark::State& state) {
  win::TempFolder temp{"bench-index-export"};
  const std::string folder = temp.Path() + "/";
  const int books = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const Outcome ours = InChild(books, [&](XELLibrary& library) {
      // The grid of sort mode A as a user has it: author, title, series,
      // category, sizes, letters, percent; the rows in the library's order.
      XELHtmlIndexLayout layout;
      layout.columns = {{3, 180, XELWideString(u"Author")},    {4, 300, XELWideString(u"Title")},
                        {9, 120, XELWideString(u"Series")},    {5, 120, XELWideString(u"Category")},
                        {20, 70, XELWideString(u"Book Size")}, {22, 70, XELWideString(u"Number of letters")},
                        {23, 50, XELWideString(u"Percent")}};
      std::vector<XELLibraryFile*> rows;
      for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) rows.push_back(b);
      XELExportIndexHtml(library, XELWideString(win::Utf8ToUtf16(folder + "index.html")), {}, layout, rows);
    });
    const Outcome base = InChild(books, [&](XELLibrary& library) { SaveGlobalCfg(library, folder); });
    Report(state, ours, base);
  }
}
BENCHMARK(BM_IndexExportHtml)->Arg(100000)->Arg(500000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
