// The library window at 100,000 and 500,000 books, measured through the
// window classes on Qt's offscreen platform (run with
// QT_QPA_PLATFORM=offscreen), with generated libraries whose authors arrive
// in random order (80 % of the books have an author of their own, as books
// named after their source files do), a series on every third book and 61
// categories.
//
//   BM_StartUp          the program's start to a usable library window: the
//                       main window's creation (Global.cfg loaded), the
//                       library's start (records-only scan under
//                       "/NOSCANLIB", view restore, the trees) and the
//                       library window shown, in a child process of its own.
//                       Baseline, same run: the engine alone (Global.cfg
//                       loaded, the same scan into a bare library, the
//                       configuration freed) in another child. Counters:
//                       `seconds`, `ratio` (window / engine), `config_ms`
//                       and `config_ratio` (Global.cfg loaded / its bytes
//                       read raw), `peak_kb_per_book`, `rss_kb_per_book`
//                       (resident after the start, over the process before
//                       it) and `beyond_kb_per_book` (the window's resident
//                       size over the engine's, per book).
//   BM_NodeClick        a click on a node to a filled, sorted list (the tree's
//                       change handler, the row array sorted, the grid
//                       repainted), from another node's list, as the user
//                       does: "All books" in each of the sort modes, "Last
//                       books" (newest first), an author node, a category
//                       node, and a header click. Baseline: one walk over
//                       the books reading their author and category texts.
//   BM_Import           100 books added through the window's import entry
//                       (AddImportedBook, what the import run calls for each
//                       book it wrote) while "Last books" is shown, into
//                       libraries of 1,000 and 100,000 books. `ratio`: the
//                       cost per book at 100,000 over the cost at 1,000,
//                       measured in the same run.
//
// 500,000 books need about 4 GB: set XEL_BENCH_LIBRARY_500K=1 for them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "../tests/import/import_test_util.h"
#include "TQV_Main.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"
#include "bench_load.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool With500k() {
  const char* v = std::getenv("XEL_BENCH_LIBRARY_500K");
  return v != nullptr && *v == '1';
}

// --- The generated library -------------------------------------------------------

struct BookFields {
  std::u16string fileName, author, title, series, category;
  std::string lastAccess, importDate;
};

// Book i of a library of n: authors in random order, most of them distinct.
BookFields FieldsOf(std::int32_t i, std::int32_t n) {
  static std::vector<std::int32_t> authorOf;
  static std::int32_t madeFor = 0;
  if (madeFor != n) {
    authorOf.resize(static_cast<std::size_t>(n));
    std::mt19937 random(61);
    const std::int32_t authors = n / 5 * 4;
    for (std::int32_t b = 0; b < n; ++b)
      authorOf[static_cast<std::size_t>(b)] = b < authors ? b : static_cast<std::int32_t>(random() % authors);
    std::shuffle(authorOf.begin(), authorOf.end(), random);
    madeFor = n;
  }
  static const char* const kGiven[] = {"Anna", "Boris", "Clara", "Dmitri", "Eva", "Fjodor", "Greta"};
  const std::int32_t a = authorOf[static_cast<std::size_t>(i)];
  BookFields f;
  const std::string number = std::to_string(i);
  f.fileName = U("Book " + number + ".qlb");
  f.author = U("Surname" + std::to_string((a * 7919) % 1000003) + " " + kGiven[a % 7]);
  f.title = U("A title number " + std::to_string((i * 104729) % 1000003));
  if (i % 3 == 0) f.series = U("Series " + std::to_string(a % 17) + "\\" + std::to_string(i % 9));
  const std::int32_t c = i % 61;
  f.category = U("Genre" + std::to_string(c % 12) + "\\Sub" + std::to_string(c));
  char date[32];
  std::snprintf(date, sizeof date, "20%02d-%02d-%02d  %02d:%02d:%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28, i % 24,
                (i / 24) % 60, (i / 1440) % 60);
  f.lastAccess = date;
  f.importDate = date;
  return f;
}

// Global.cfg of a library of n books: the cached records and the view.
void WriteLibraryConfig(const XELWideString& booksFolder, std::int32_t n) {
  XELOpt config;
  XELOpt* books = config.FindOrAdd(kCfgBooks);
  for (std::int32_t i = 0; i < n; ++i) {
    const BookFields f = FieldsOf(i, n);
    XELOpt* b = books->FindOrAdd(static_cast<std::uint32_t>(i));
    b->SetWideValue(f.fileName);
    b->SetInt(kPubInfoSizeLow, 20000 + i % 5000);
    b->SetWideString(kPubInfoAuthor, f.author);
    b->SetWideString(kPubInfoTitle, f.title);
    if (!f.series.empty()) b->SetWideString(kPubInfoSeries, f.series);
    b->SetWideString(kPubInfoCategory, f.category);
    b->SetAnsiString(kPubInfoImportDate, f.importDate);
    b->SetAnsiString(kPubInfoLastAccess, f.lastAccess);
    b->SetInt(kPubInfoPercent, i % 101);
  }
  config.SetInt(kCfgVersion, 965);
  XELSaveGlobalConfig(booksFolder, config);
}

// The sort keys the user has: mode A author, series, title; B title; C
// newest import first.
void SetSortModes(XELOpt& options) {
  XELWriteListOption(*options.FindOrAdd(kOptionSortKeys + 0), {{3, false}, {9, false}, {4, false}});
  XELWriteListOption(*options.FindOrAdd(kOptionSortKeys + 1), {{4, false}});
  XELWriteListOption(*options.FindOrAdd(kOptionSortKeys + 2), {{11, true}});
  XELWriteListOption(*options.FindOrAdd(kOptionColumnSet + 0), {{3, false}, {4, false}, {9, false}, {12, false}});
}

// Book i of n made in memory and filed into the library's indexes.
XELLibraryFile* AddBook(XELLibrary& library, XELLibraryCollection* main, std::int32_t i, std::int32_t n) {
  const BookFields f = FieldsOf(i, n);
  auto* book = new XELLibraryFile(library, nullptr, main, "20000", XELWideString(u"/books/" + f.fileName));
  if (!f.series.empty()) book->SetSeries(XELWideString(f.series));
  book->SetAuthor(XELWideString(f.author));
  book->SetCategory(XELWideString(f.category));
  book->title = XELWideString(f.title);
  book->lastAccessText = f.lastAccess;
  book->importDateText = f.importDate;
  book->AddToAuthorTree();
  book->AddToCategoryTree();
  return book;
}

// The same books made in memory in the window's library, filed into the
// trees inside their update bracket.
void FillLibrary(TQV_Library& window, std::int32_t n) {
  XELLibrary& library = window.Library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  window.BeginTreesUpdate();
  for (std::int32_t i = 0; i < n; ++i) {
    // As loaded from the cached records: nothing to save. (Otherwise the
    // first book left in the grid saves every book, and books without
    // files go missing and leave the trees under the bench's feet.)
    AddBook(library, main, i, n)->modified = false;
  }
  window.EndTreesUpdate();
}

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_library_window";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// --- Start-up, in child processes --------------------------------------------------

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct StartFigures {
  double seconds = 0, configSeconds = 0;
  // The window's start by phase: the main window's creation with Global.cfg
  // loaded, the library's start (scan, trees, view restore, the
  // configuration freed), and the library window shown.
  double formSeconds = 0, librarySeconds = 0, showSeconds = 0;
  // Processor time of the whole start (all threads): on a loaded machine
  // it varies much less than the time on the clock.
  double cpuSeconds = 0;
  long before = 0, after = 0, peak = 0;
  std::int32_t books = 0, authorNodes = 0;
  std::uint32_t usableCores = 0;  // what the start's pools were sized by
};

// Runs `body` in a child process and returns what it reported.
StartFigures InChild(const std::function<StartFigures()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    StartFigures f = body();
    (void)!write(fds[1], &f, sizeof f);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  StartFigures f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

StartFigures WindowStart(const std::string& programFolder) {
  StartFigures f;
  App();
  f.before = ResidentKb();
  TQV_Main* main = nullptr;
  const double cpuBefore = CpuSeconds();
  f.seconds = Seconds([&] {
    f.formSeconds = Seconds([&] {
      main = new TQV_Main;
      main->FolderInputs.programFolder = U(programFolder);
      main->FolderInputs.fallbackDataFolder = main->FolderInputs.programFolder;
      main->FolderInputs.userName = u"bench";
      main->CommandLineArgs = {u"/NOSCANLIB"};
      main->FormCreate();
    });
    f.librarySeconds = Seconds([&] { main->StartLibrary(); });
    f.showSeconds = Seconds([&] {
      main->ToolButtonLibraryClick();
      QCoreApplication::processEvents();
    });
  });
  f.cpuSeconds = CpuSeconds() - cpuBefore;
  f.after = ResidentKb();
  f.peak = PeakKb();
  f.books = QV_Library->Library.bookCount;
  f.authorNodes = QV_Library->FixedNode(kNodeAuthorsRoot)->Count();
  f.usableCores = XELUsableCores();
  XELRemoveMemoryWrapper();
  return f;
}

StartFigures EngineStart(const XELWideString& booksFolder) {
  StartFigures f;
  f.before = ResidentKb();
  auto* library = new XELLibrary;
  f.seconds = Seconds([&] {
    XELOpt config;
    f.configSeconds = Seconds([&] { XELLoadGlobalConfig(booksFolder, config); });
    XELLibraryScanOptions options;
    options.noScan = true;
    library->ScanBooksFolder(booksFolder, config, nullptr, options);
    library->RestoreLibraryState(config);
  });
  f.after = ResidentKb();
  f.peak = PeakKb();
  f.books = library->bookCount;
  return f;
}

double RawReadSeconds(const std::string& path) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, Seconds([&] {
                      const int fd = open(path.c_str(), O_RDONLY);
                      const off_t size = lseek(fd, 0, SEEK_END);
                      std::vector<char> bytes(static_cast<std::size_t>(size));
                      (void)!pread(fd, bytes.data(), bytes.size(), 0);
                      close(fd);
                      benchmark::DoNotOptimize(bytes.data());
                    }));
  }
  return best;
}

// A library of n books in the program folder; returns its books folder.
// Made in a child: the processes that start find a heap as fresh as the
// program's.
std::string MakeLibrary(const std::string& program, std::int32_t n) {
  const std::string books = program + "Books-bench/";
  std::filesystem::create_directories(books);
  InChild([&] {
    WriteLibraryConfig(XELWideString(U(books)), n);
    return StartFigures{};
  });
  return books;
}

void BM_StartUp(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  if (n > 100000 && !With500k()) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  win::TempFolder temp("bench-library-start");
  const std::string program = temp.Path() + "/";
  const std::string books = MakeLibrary(program, n);
  // In a child of its own as well: three 20 MB buffers freed here would be
  // taken again, copy-on-write, by the children's first large allocation.
  const double raw = InChild([&] {
                       StartFigures f;
                       f.configSeconds = RawReadSeconds(books + "Global.cfg");
                       return f;
                     }).configSeconds;
  StartFigures window, engine;
  for (auto _ : state) {
    state.PauseTiming();
    engine = InChild([&] { return EngineStart(XELWideString(U(books))); });
    state.ResumeTiming();
    window = InChild([&] { return WindowStart(program); });
    state.SetIterationTime(window.seconds);
  }
  state.counters["seconds"] = window.seconds;
  state.counters["engine_seconds"] = engine.seconds;
  state.counters["form_ms"] = window.formSeconds * 1e3;
  state.counters["library_ms"] = window.librarySeconds * 1e3;
  state.counters["show_ms"] = window.showSeconds * 1e3;
  state.counters["cpu_seconds"] = window.cpuSeconds;
  state.counters["ratio"] = engine.seconds > 0 ? window.seconds / engine.seconds : 0;
  state.counters["config_ms"] = engine.configSeconds * 1e3;
  state.counters["config_ratio"] = raw > 0 ? engine.configSeconds / raw : 0;
  state.counters["books"] = window.books;
  state.counters["author_nodes"] = window.authorNodes;
  state.counters["peak_kb_per_book"] = static_cast<double>(window.peak - window.before) / n;
  state.counters["rss_kb_per_book"] = static_cast<double>(window.after - window.before) / n;
  state.counters["beyond_kb_per_book"] =
      static_cast<double>((window.after - window.before) - (engine.after - engine.before)) / n;
}

BENCHMARK(BM_StartUp)
    ->Arg(100000)
    ->Arg(500000)
    ->ArgNames({"books"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The processor time of the same start, idle and with four other cores
// busy (bench_load.h): a start that waits well costs the same processor
// time however long it waits for a core. Counters: `cpu_idle`, `cpu_busy`
// (median seconds of the whole start, all threads), `cpu_ratio` (busy /
// idle; goal at most 1.3), `load_before`, `load_busy` and `cores` (the
// usable cores of the start).
void BM_StartUpProcessorIdleAndBusy(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  win::TempFolder temp("bench-library-busy");
  const std::string program = temp.Path() + "/";
  MakeLibrary(program, n);
  bench::IdleAndBusy figures;
  std::uint32_t usable = 0;
  for (auto _ : state) {
    figures = bench::MeasureIdleAndBusy(3, [&](const std::vector<int>& cores) {
      const StartFigures f = InChild([&] {
        bench::PinTo(cores);
        return WindowStart(program);
      });
      if (f.books != n) return -1.0;
      usable = f.usableCores;
      return f.cpuSeconds;
    });
  }
  state.counters["cpu_idle"] = figures.idle;
  state.counters["cpu_busy"] = figures.busy;
  state.counters["cpu_ratio"] = figures.idle > 0 ? figures.busy / figures.idle : 0;
  state.counters["load_before"] = figures.loadBefore;
  state.counters["load_busy"] = figures.loadBusy;
  state.counters["cores"] = usable;
}

BENCHMARK(BM_StartUpProcessorIdleAndBusy)
    ->Arg(100000)
    ->ArgNames({"books"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// --- Clicks and imports in this process --------------------------------------------

struct Window {
  std::unique_ptr<TQV_Library> window;
  XELLibraryIndexItem* author = nullptr;
  XELLibraryIndexItem* category = nullptr;
};

Window& WindowOf(std::int32_t n) {
  // Never destroyed: a window left to the exit handlers would go after Qt's
  // application and its accessibility are gone.
  static auto& made = *new std::map<std::int32_t, std::unique_ptr<Window>>;
  auto found = made.find(n);
  if (found != made.end()) return *found->second;
  made.clear();  // one library at a time
  App();
  auto w = std::make_unique<Window>();
  w->window = std::make_unique<TQV_Library>();
  TQV_Library& window = *w->window;
  SetSortModes(window.Library.options);
  window.resize(1000, 700);
  window.show();
  FillLibrary(window, n);
  window.BuildGridColumns();
  QCoreApplication::processEvents();
  w->author = window.Library.authorIndex.Find(FieldsOf(7, n).author);
  w->category = window.Library.categoryIndex.Find(u"Genre3");
  return *(made[n] = std::move(w));
}

double Walk(XELLibrary& library) {
  std::int64_t units = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    units += b->authorDisplay.Length() + b->category.Length();
  benchmark::DoNotOptimize(units);
  return static_cast<double>(units);
}

// Selects the node on its page as a click does (the change handler runs).
void ClickNode(TQV_Library& w, vcl::TTreeNode* node, std::int32_t page) {
  w.TntPageControl->SetActivePageIndex(page);
  vcl::TTreeView* tree = w.TreeOfPage(page);
  if (tree->Selected() == node) tree->SetSelected(nullptr);
  tree->SetSelected(node);
  QCoreApplication::processEvents();  // the grid's repaint
}

enum ClickCase { kAllModeA, kAllModeB, kAllModeC, kLastBooks, kAuthorNode, kCategoryNode, kHeader };

void BM_NodeClick(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  if (n > 100000 && !With500k()) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  const auto which = static_cast<ClickCase>(state.range(1));
  Window& g = WindowOf(n);
  TQV_Library& w = *g.window;
  const std::int32_t mode = which == kAllModeB ? 1 : which == kAllModeC ? 2 : 0;
  std::int32_t listed = 0;
  double clicks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.ApplySortMode(mode);
    // The list of another node first (for the header click: "All books",
    // whose list the click sorts).
    if (which == kHeader) {
      w.Library.sortColumn = 0;
      ClickNode(w, w.FixedNode(kNodeAllBooks), kTreeOthers);
    } else if (which == kAuthorNode)
      ClickNode(w, w.FixedNode(kNodeAllBooks), kTreeOthers);
    else
      ClickNode(w, static_cast<vcl::TTreeNode*>(g.author->viewNode), kTreeAuthors);
    state.ResumeTiming();
    clicks += Seconds([&] {
      switch (which) {
        case kLastBooks:
          ClickNode(w, w.FixedNode(kNodeLastBooks), kTreeOthers);
          break;
        case kAuthorNode:
          ClickNode(w, static_cast<vcl::TTreeNode*>(g.author->viewNode), kTreeAuthors);
          break;
        case kCategoryNode:
          ClickNode(w, static_cast<vcl::TTreeNode*>(g.category->viewNode), kTreeCategories);
          break;
        case kHeader: {
          // The title header (grid column 1), as the mouse releases it.
          w.DrawGrid1->SetTopRow(1);
          const QPoint at = w.DrawGrid1->CellRect(1, 0).center();
          w.DrawGrid1MouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
          w.DrawGrid1MouseUp(Qt::LeftButton, at.x(), at.y());
          QCoreApplication::processEvents();
          break;
        }
        default:
          ClickNode(w, w.FixedNode(kNodeAllBooks), kTreeOthers);
          break;
      }
    });
    listed = static_cast<std::int32_t>(w.Library.rows.size());
  }
  // The row sort alone, as the click made it (keys resolved, rows sorted).
  double sort = 0;
  if (listed > 2) {
    const std::vector<XELSortKey> keys = XELResolveSortKeys(XELSortRequestOf(w.Library, mode));
    std::vector<XELLibraryFile*> rows = w.Library.rows;
    sort = Seconds([&] {
      w.Library.rows.clear();
      XELSortRows(w.Library, keys);
    });
    if (w.Library.rows != rows) state.SkipWithError("the sort alone gave other rows than the click");
  }
  w.Library.sortColumn = 0;
  const double perClick = clicks / static_cast<double>(state.iterations());
  double walk = 0;
  for (int i = 0; i < 5; ++i) walk += Seconds([&] { Walk(w.Library); });
  walk /= 5;
  state.counters["seconds"] = perClick;
  state.counters["sort_seconds"] = sort;
  state.counters["ratio"] = walk > 0 ? perClick / walk : 0;
  state.counters["listed"] = listed;
}

// One size after the other: each library is made once.
BENCHMARK(BM_NodeClick)
    ->ArgsProduct({{100000}, {kAllModeA, kAllModeB, kAllModeC, kLastBooks, kAuthorNode, kCategoryNode, kHeader}})
    ->ArgNames({"books", "case"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_NodeClick)
    ->ArgsProduct({{500000}, {kAllModeA, kAllModeB, kAllModeC, kLastBooks, kAuthorNode, kCategoryNode, kHeader}})
    ->ArgNames({"books", "case"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 100 ready books for the imports, made once.
const std::vector<std::string>& ImportFiles(const std::string& folder) {
  static std::vector<std::string> files;
  if (!files.empty()) return files;
  for (int i = 0; i < 100; ++i) {
    files.push_back(folder + "New " + std::to_string(i) + ".qlb");
    importtest::MakeQlb(files.back(), {u"Imported", u"book", U(std::to_string(i))});
  }
  return files;
}

double ImportSecondsPerBook(std::int32_t n, const std::string& folder) {
  Window& g = WindowOf(n);
  TQV_Library& w = *g.window;
  w.BooksFolder = XELWideString(U(folder));
  w.ApplySortMode(0);
  // The import run shows "Last books" while it adds (newest first).
  ClickNode(w, w.FixedNode(kNodeLastBooks), kTreeOthers);
  const std::vector<std::string>& files = ImportFiles(folder);
  std::vector<XELLibraryFile*> added;
  const double seconds = Seconds([&] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      XELLibraryFile* book =
          w.AddImportedBook(true, false, XELWideString(U(files[i])), XELWideString(u"Imported Author"),
                            XELWideString(U("Imported " + std::to_string(i))), {}, {}, {}, false);
      added.push_back(book);
      QCoreApplication::processEvents();
    }
  });
  for (XELLibraryFile* book : added) delete book;  // the next run starts from the same library
  w.Library.rows.clear();
  return seconds / static_cast<double>(files.size());
}

void BM_Import(benchmark::State& state) {
  win::TempFolder temp("bench-library-import");
  const std::string folder = temp.Path() + "/";
  double small = 0, large = 0;
  for (auto _ : state) {
    small = ImportSecondsPerBook(1000, folder);
    large = ImportSecondsPerBook(100000, folder);
  }
  state.counters["ms_per_book_1k"] = small * 1e3;
  state.counters["ms_per_book_100k"] = large * 1e3;
  state.counters["ratio"] = small > 0 ? large / small : 0;
}

BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(1);

// A books folder gone: every book of the library was edited and has no file
// any more, so the window's "save modified books" marks each missing and its
// author, series and category nodes leave the trees. Baseline in the same
// run: the same save in a bare library of the same books (no window, no
// trees).
void BM_BooksGone(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  if (n > 100000 && !With500k()) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  double window = 0, engine = 0;
  std::int32_t authorsLeft = -1;
  for (auto _ : state) {
    {
      App();
      TQV_Library w;
      FillLibrary(w, n);
      for (XELLibraryFile* b = w.Library.firstBook; b != nullptr; b = b->nextBook) b->modified = true;
      window = Seconds([&] { w.SaveModifiedBooks(); });
      authorsLeft = w.FixedNode(kNodeAuthorsRoot)->Count();
    }
    {
      XELLibrary library;
      auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
      for (std::int32_t i = 0; i < n; ++i) AddBook(library, main, i, n);
      engine = Seconds([&] { library.SaveModifiedFiles(); });
    }
  }
  state.counters["seconds"] = window;
  state.counters["engine_seconds"] = engine;
  state.counters["ratio"] = engine > 0 ? window / engine : 0;
  state.counters["authors_left"] = authorsLeft;
}

BENCHMARK(BM_BooksGone)->Arg(100000)->Arg(500000)->ArgNames({"books"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The save of a bare library whose books all went (every book edited, no
// file), each size in a child process of its own so that no earlier run's
// heap weighs on it: the cost per book at n over the cost at 100,000 books,
// in one run (a linear save gives about 1).
void BM_BareSave(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  if (n > 200000 && !With500k()) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  auto saveSeconds = [](std::int32_t books) {
    return InChild([books] {
      XELLibrary library;
      auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
      for (std::int32_t i = 0; i < books; ++i) AddBook(library, main, i, books);
      StartFigures f;
      f.seconds = Seconds([&] { library.SaveModifiedFiles(); });
      f.books = library.bookCount;
      f.authorNodes = library.authorIndex.NodeCount();
      return f;
    });
  };
  StartFigures small, large;
  for (auto _ : state) {
    small = saveSeconds(100000);
    large = saveSeconds(n);
  }
  state.counters["seconds_100k"] = small.seconds;
  state.counters["seconds"] = large.seconds;
  state.counters["ratio_per_book"] = small.seconds > 0 ? (large.seconds / n) / (small.seconds / 100000) : 0;
  state.counters["author_nodes_left"] = large.authorNodes;
}

BENCHMARK(BM_BareSave)->Arg(200000)->Arg(500000)->ArgNames({"books"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
