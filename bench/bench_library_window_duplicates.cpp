// The duplicate nodes of the library window at 100,000 and 500,000 books,
// through the window classes on Qt's offscreen platform (run with
// QT_QPA_PLATFORM=offscreen): a click from "All books" on "Duplicates"
// (series, author and title) or "Duplicated titles" (title alone) until the
// grid lists the groups. A third of the titles begin with "The ", so that the
// walks of the pairwise scan cross blocks of a third of the library; one book
// in twenty repeats an earlier book's author and title (a third of those
// with a colon after the title).
//
//   BM_DuplicateNode/<node>   for each size in one run: `s_100k`, `s_500k`
//                             (seconds of the click), `size_ratio` (500k over
//                             100k: 5 is linear), `ratio` (the click at 500k
//                             over a click on "All books" at 500k, measured
//                             in the same run), `listed` (books the node lists),
//                             `cpu_100k`, `cpu_500k` (seconds the click's thread ran),
//                             `cpu_all_500k` (seconds all threads ran: the
//                             click reads the books in parts side by side).
//   BM_PairwiseScan           the scan alone on the first 20,000 rows of the
//                             titles' order: `ratio` of the pairwise scan
//                             over the fast one (both make the same links).
//
// 500,000 books need about 1.5 GB: without XEL_BENCH_LIBRARY_500K=1 only
// 100,000 are made (and `s_500k`, `size_ratio` stay 0).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "XEL_Library.h"
#include "XEL_LibraryDuplicates.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/vcl/vcl_forms.h"

namespace {

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuNow(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool With500k() {
  const char* v = std::getenv("XEL_BENCH_LIBRARY_500K");
  return v != nullptr && *v == '1';
}

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_library_window_duplicates";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// A made-up word of two to four syllables.
std::u16string Word(std::uint32_t seed) {
  static const char16_t* const kSyllables[] = {u"ka", u"lo", u"mi",  u"ren", u"sto", u"va",  u"dun", u"el",
                                               u"ar", u"bo", u"ce",  u"fi",  u"gor", u"ha",  u"ix",  u"jul",
                                               u"ne", u"pa", u"qui", u"ru",  u"sel", u"tam", u"ul",  u"wen"};
  std::u16string w;
  const std::uint32_t count = 2 + seed % 3;
  for (std::uint32_t s = 0; s < count; ++s) {
    w += kSyllables[seed % 24];
    seed = seed / 24 + s * 7919;
  }
  w[0] = static_cast<char16_t>(w[0] - 32);
  return w;
}

void FillLibrary(TQV_Library& window, std::int32_t n) {
  XELLibrary& library = window.Library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::mt19937 random(68);
  const std::int32_t authors = n / 6;
  std::vector<std::pair<std::u16string, std::u16string>> made;
  made.reserve(static_cast<std::size_t>(n));
  window.BeginTreesUpdate();
  for (std::int32_t i = 0; i < n; ++i) {
    std::u16string author, title;
    if (i > 100 && i % 20 == 0) {
      const auto& earlier = made[random() % made.size()];
      author = earlier.first;
      title = earlier.second + (i % 60 == 0 ? u":" : u"");
    } else {
      const std::uint32_t a = random() % static_cast<std::uint32_t>(authors);
      author = Word(a * 2654435761u) + u" " + Word(a);
      title = Word(random()) + u" " + Word(random());
      if (i % 3 == 0) title = u"The " + title;
    }
    made.emplace_back(author, title);
    auto* book = new XELLibraryFile(library, nullptr, main, "20000",
                                    XELWideString(u"/books/b" + std::u16string(1, u'0' + i % 10) + u".qlb"));
    book->SetAuthor(XELWideString(author));
    book->title = XELWideString(title);
    book->importDateText = "2024-01-01  00:00:00";
    book->AddToAuthorTree();
    book->modified = false;
  }
  window.EndTreesUpdate();
}

std::unique_ptr<TQV_Library> MakeWindow(std::int32_t n) {
  App();
  auto w = std::make_unique<TQV_Library>();
  w->resize(1000, 700);
  w->show();
  FillLibrary(*w, n);
  w->BuildGridColumns();
  QCoreApplication::processEvents();
  return w;
}

// Selects the node as a click does (the change handler runs, the grid repaints).
void Click(TQV_Library& w, std::int32_t kind) {
  vcl::TTreeView* tree = w.TntTreeViewOther;
  w.TntPageControl->SetActivePageIndex(kTreeOthers);
  tree->SetSelected(nullptr);
  tree->SetSelected(w.FixedNode(kind));
  QCoreApplication::processEvents();
}

void BM_DuplicateNode(benchmark::State& state) {
  const auto kind = static_cast<std::int32_t>(state.range(0));
  double at100k = 0, at500k = 0, allBooks = 0, groups = 0, cpu100k = 0, cpu500k = 0, cpuAll500k = 0;
  for (auto _ : state) {
    for (std::int32_t n : {100000, 500000}) {
      if (n > 100000 && !With500k()) continue;
      std::unique_ptr<TQV_Library> w = MakeWindow(n);
      Click(*w, kNodeAllBooks);
      const double cpuBefore = CpuNow(CLOCK_THREAD_CPUTIME_ID);
      const double cpuAllBefore = CpuNow(CLOCK_PROCESS_CPUTIME_ID);
      const double seconds = Seconds([&] { Click(*w, kind); });
      (n == 100000 ? at100k : at500k) = seconds;
      (n == 100000 ? cpu100k : cpu500k) = CpuNow(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
      if (n > 100000) cpuAll500k = CpuNow(CLOCK_PROCESS_CPUTIME_ID) - cpuAllBefore;
      groups = static_cast<double>(w->Library.rows.size());
      allBooks = Seconds([&] { Click(*w, kNodeAllBooks); });
    }
  }
  state.counters["s_100k"] = at100k;
  state.counters["s_500k"] = at500k;
  state.counters["size_ratio"] = at100k > 0 ? at500k / at100k : 0;
  state.counters["ratio"] = allBooks > 0 ? (at500k > 0 ? at500k : at100k) / allBooks : 0;
  state.counters["listed"] = groups;
  // On a loaded machine the click waits for a processor as well: the time
  // the click's thread ran tells the work apart from the wait.
  state.counters["cpu_100k"] = cpu100k;
  state.counters["cpu_500k"] = cpu500k;
  state.counters["cpu_all_500k"] = cpuAll500k;
}
BENCHMARK(BM_DuplicateNode)
    ->ArgName("node")
    ->Arg(kNodeDuplicates)
    ->Arg(kNodeDuplicatedTitles)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_PairwiseScan(benchmark::State& state) {
  std::unique_ptr<TQV_Library> w = MakeWindow(60000);
  Click(*w, kNodeAllBooks);
  XELLibrary& library = w->Library;
  library.sortMode = 101;
  library.rows.clear();
  XELSortRows(library, XELResolveSortKeys(XELSortRequestOf(library, 0)));
  std::vector<XELLibraryFile*> rows(library.rows.begin(), library.rows.begin() + 20000);
  double fast = 0, pairwise = 0;
  for (auto _ : state) {
    library.ClearProcessedMarks();
    XELDuplicateScan a{rows, kDuplicateTitle, {}};
    fast = Seconds([&] { XELFindDuplicates(a); });
    library.ClearProcessedMarks();
    XELDuplicateScan b{rows, kDuplicateTitle, {}};
    pairwise = Seconds([&] { XELFindDuplicatesLiteral(b); });
  }
  library.sortMode = 0;
  state.counters["ratio"] = fast > 0 ? pairwise / fast : 0;
  state.counters["fast_ms"] = fast * 1000;
  state.counters["pairwise_ms"] = pairwise * 1000;
}
BENCHMARK(BM_PairwiseScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
