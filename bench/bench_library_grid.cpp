// The book grid at 500,000 rows.
//
// Sort: the shown list sorted into the row array by the author column and
// by the title column (natural order, case ignored), as a header click does.
// Baseline, in the same run: std::stable_sort of the same texts extracted
// beforehand into an array of (pointer, length) pairs, with the same
// comparison. Counters: `seconds` per sort and `ratio` (grid sort / baseline).
//
// Page: what one page of scrolling costs the grid besides the painter: the
// wheel step, then the texts of 40 rows of six columns made and fitted to
// their widths with a measurer of 7 pixels per character. Counter:
// `us_per_page`; `ratio` against copying the same fields out of the records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "XELChars.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"

namespace {

constexpr std::int32_t kRows = 500000;

std::u16string U(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

struct Generated {
  XELLibrary library;
};

Generated& Library() {
  static std::unique_ptr<Generated> made;
  if (made) return *made;
  made = std::make_unique<Generated>();
  auto* main = new XELLibraryCollection(made->library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::mt19937 random(7);
  for (std::int32_t i = 0; i < kRows; ++i) {
    std::string n = std::to_string(random() % 1000000);
    auto* book = new XELLibraryFile(made->library, nullptr, main, std::to_string(random() % 5000000),
                                    XELWideString(U("/books/b" + std::to_string(i) + ".qlb")));
    book->authorDisplay = XELWideString(U("Author" + std::to_string(random() % 20000) + " Given" + n.substr(0, 2)));
    book->title = XELWideString(U("Title of the book " + n));
    book->fileName = XELWideString(U("file" + n + ".txt"));
    book->percent = static_cast<std::int32_t>(random() % 101);
    XELPutInShown(made->library, book);
  }
  return *made;
}

template <typename F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SortRows(benchmark::State& state) {
  XELLibrary& library = Library().library;
  const std::int32_t column = static_cast<std::int32_t>(state.range(0));
  const std::vector<XELSortKey> keys = {{column, false, false}};
  struct Key {
    const char16_t* text;
    std::int32_t length;
  };
  std::vector<Key> extracted;
  for (XELLibraryFile* b = library.firstShown; b != nullptr; b = b->nextShown) {
    const XELWideString& t = column == 3 ? b->authorDisplay : b->title;
    extracted.push_back({t.CStr(), t.Length()});
  }
  double grid = 0, baseline = 0;
  for (auto _ : state) {
    library.rows.clear();
    grid += Seconds([&] { XELSortRows(library, keys); });
    std::vector<Key> copy = extracted;
    baseline += Seconds([&] {
      std::stable_sort(copy.begin(), copy.end(), [](const Key& a, const Key& b) {
        return XELCompareNaturalNoCase(a.text, a.length, b.text, b.length) < 0;
      });
    });
    benchmark::DoNotOptimize(library.rows.data());
    benchmark::DoNotOptimize(copy.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = grid / n;
  state.counters["ratio"] = grid / baseline;
  state.SetLabel(column == 3 ? "author" : "title");
}
BENCHMARK(BM_SortRows)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ScrollPage(benchmark::State& state) {
  XELLibrary& library = Library().library;
  if (library.rows.empty()) XELSortRows(library, {});
  const std::int32_t ids[6] = {1, 3, 4, 20, 23, 25};
  const std::int32_t widths[6] = {80, 150, 150, 60, 50, 80};
  const XELTextMeasure measure = [](std::u16string_view t) { return static_cast<std::int32_t>(t.size()) * 7; };
  const auto localized = [](const char*) { return std::u16string(u"x"); };
  const std::int32_t page = 40;
  const std::int32_t gridRows = static_cast<std::int32_t>(library.rows.size()) + 1;
  std::int32_t top = gridRows / 2;
  double grid = 0, baseline = 0;
  std::size_t sink = 0;
  for (auto _ : state) {
    grid += Seconds([&] {
      for (std::int32_t step = 0; step < page; ++step) top = XELWheelTopRow(top, true, gridRows, page);
      if (top >= gridRows - page) top = 1;
      for (std::int32_t r = top; r < top + page; ++r) {
        const XELLibraryFile& book = *library.rows[static_cast<std::size_t>(r - 1)];
        for (int c = 0; c < 6; ++c) {
          std::u16string text =
              ids[c] == 3 ? XELShortenAuthor(book.authorDisplay.View(), book.authorMask, widths[c] - 8, measure)
                          : XELCellText(book, ids[c], localized);
          sink += XELFitCellText(text, widths[c] - 8, measure).size();
        }
      }
    });
    baseline += Seconds([&] {
      for (std::int32_t r = top; r < top + page; ++r) {
        const XELLibraryFile& book = *library.rows[static_cast<std::size_t>(r - 1)];
        std::u16string a(book.fileName.View()), b(book.authorDisplay.View()), t(book.title.View());
        sink += a.size() + b.size() + t.size() + book.bookSizeText.size();
      }
    });
  }
  benchmark::DoNotOptimize(sink);
  const double n = static_cast<double>(state.iterations());
  state.counters["us_per_page"] = grid / n * 1e6;
  state.counters["ratio"] = grid / baseline;
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
