// A click on a tree node of the library window to a filled book list, on
// generated libraries of 100,000 and 500,000 records: the shown list is
// brought in line with the node (the rule of its kind over every book) and
// the grid's row array is built from it. Each case starts from the list of
// another node, as a click does. Baseline, in the same run: one walk over
// the library's book list that reads each book's author and category texts
// (the least any rule must do). Counters: `seconds` per click, `ratio`
// (click / baseline walk) and `ns_per_book`.
//
// The records are made in memory (no book files): 2,000 authors a 100,000
// books, each with a series for every third book, 60 categories of two
// levels and one of three, filed into the author and category indexes as
// the scan files them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "XEL_Library.h"
#include "XEL_LibraryView.h"

namespace {

std::u16string U(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

struct Generated {
  XELLibrary library;
  XELLibraryIndexItem* author = nullptr;
  XELLibraryIndexItem* category = nullptr;
};

Generated& LibraryOf(std::int32_t books) {
  static std::map<std::int32_t, std::unique_ptr<Generated>> made;
  auto found = made.find(books);
  if (found != made.end()) return *found->second;
  // One generated library at a time keeps the memory of the run bounded.
  made.clear();
  auto g = std::make_unique<Generated>();
  auto* main = new XELLibraryCollection(g->library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  const std::int32_t authors = books / 50;
  for (std::int32_t i = 0; i < books; ++i) {
    std::string n = std::to_string(i);
    auto* book = new XELLibraryFile(g->library, nullptr, main, "1000", XELWideString(U("/books/b" + n + ".qlb")));
    std::int32_t a = (i * 7919) % authors;
    if (i % 3 == 0) book->SetSeries(XELWideString(U("Series " + std::to_string(a % 17) + "\\" + n)));
    book->SetAuthor(XELWideString(U("Author" + std::to_string(a) + " Name" + std::to_string(a % 31))));
    std::int32_t c = i % 61;
    std::string category = "Genre" + std::to_string(c % 12) + "\\Sub" + std::to_string(c);
    if (c == 60) category += "\\Deep";
    book->SetCategory(XELWideString(U(category)));
    book->title = XELWideString(U("Title " + n));
    book->AddToAuthorTree();
    book->AddToCategoryTree();
  }
  g->author = g->library.authorIndex.Find(u"Author7 Name7");
  g->category = g->library.categoryIndex.Find(u"Genre3");
  return *(made[books] = std::move(g));
}

double Walk(XELLibrary& library) {
  std::int64_t units = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    units += b->authorDisplay.Length() + b->category.Length();
  benchmark::DoNotOptimize(units);
  return static_cast<double>(units);
}

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Case { kAllBooks, kAuthorNode, kCategoryNode };

void BM_NodeClickToFilledList(benchmark::State& state) {
  const std::int32_t books = static_cast<std::int32_t>(state.range(0));
  const auto which = static_cast<Case>(state.range(1));
  Generated& g = LibraryOf(books);
  XELLibrary& library = g.library;
  XELShownListContext context;
  std::int32_t kind = which == kAllBooks ? kNodeAllBooks : which == kAuthorNode ? kNodeAuthor : kNodeCategory;
  const XELLibraryIndexItem* record = which == kAuthorNode ? g.author : which == kCategoryNode ? g.category : nullptr;
  // The node shown before the click: the author node before "All books",
  // "All books" before the others.
  std::int32_t before = which == kAllBooks ? kNodeAuthor : kNodeAllBooks;
  const XELLibraryIndexItem* beforeRecord = which == kAllBooks ? g.author : nullptr;
  double clicks = 0;
  std::int32_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    XELRebuildShownList(library, before, beforeRecord, context);
    library.BuildRows();
    state.ResumeTiming();
    clicks += Seconds([&] {
      XELRebuildShownList(library, kind, record, context);
      library.BuildRows();
    });
    listed = library.rowCount;
  }
  double perClick = clicks / static_cast<double>(state.iterations());
  double walk = 0;
  const int rounds = 5;
  for (int i = 0; i < rounds; ++i) walk += Seconds([&] { Walk(library); });
  walk /= rounds;
  state.counters["seconds"] = perClick;
  state.counters["ratio"] = walk > 0 ? perClick / walk : 0;
  state.counters["ns_per_book"] = perClick * 1e9 / books;
  state.counters["listed"] = listed;
}

BENCHMARK(BM_NodeClickToFilledList)
    ->ArgsProduct({{100000, 500000}, {kAllBooks, kAuthorNode, kCategoryNode}})
    ->ArgNames({"books", "node"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
