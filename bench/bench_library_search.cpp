// The library's searches as the user waits for them, through the window
// classes on Qt's offscreen platform (run with QT_QPA_PLATFORM=offscreen).
//
//   BM_CriteriaSearch   "Find the Books" with Author "*tol*" and a fuzzy
//                       Title, run to a filled, sorted "Found" list, over
//                       100,000 and 500,000 generated records (authors in
//                       random order, a series on every third book, filed
//                       into the trees). Baseline, same run: a click on
//                       "All books" (the plain walk to a sorted list).
//                       Counters: `seconds`, `ratio`, `found`.
//   BM_FullText         a phrase that is in no book, looked for in the text
//                       of 200 book files of 1 MB each (every paragraph read
//                       and tested). Baseline, same run: reading the "Text"
//                       streams of the same books through the container.
//                       Counters: `seconds`, `ratio`, `mb_per_s`.
//
// 500,000 records need about 4 GB: set XEL_BENCH_LIBRARY_500K=1 for them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "../tests/library/library_test_util.h"
#include "XEL_BookStreams.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryMatch.h"
#include "library_ui/windows/TQV_LibFind.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"

namespace {

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_library_search";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

// Surnames of which some hold "tol": Tolstoy, Bartolini, Stoltz ...
const char* const kSurnames[] = {"Tolstoy", "Pushkin", "Bartolini", "Chekhov",  "Gogol",  "Stoltz", "Turgenev",
                                 "Bunin",   "Nabokov", "Platonov",  "Bulgakov", "Tolkin", "Kuprin", "Leskov"};
const char* const kWords[] = {"war",   "peace", "river",  "night",  "winter", "garden",  "letters", "house",
                              "storm", "bride", "hunter", "steppe", "island", "captain", "mother",  "road"};

std::unique_ptr<TQV_Library> MakeWindow(std::int32_t n) {
  App();
  auto window = std::make_unique<TQV_Library>();
  XELLibrary& library = window->Library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::mt19937 random(64);
  window->BeginTreesUpdate();
  for (std::int32_t i = 0; i < n; ++i) {
    auto* book = new XELLibraryFile(library, nullptr, main, std::to_string(20000 + i % 5000),
                                    XELWideString(U("/books/Book " + std::to_string(i) + ".qlb")));
    const std::uint32_t a = random() % (static_cast<std::uint32_t>(n) / 5 + 1);
    if (i % 3 == 0)
      book->SetSeries(XELWideString(U("Series " + std::to_string(a % 17) + "\\" + std::to_string(i % 9))));
    book->SetAuthor(XELWideString(U(std::string(kSurnames[a % std::size(kSurnames)]) + std::to_string(a) + " Anna")));
    book->title = XELWideString(U(std::string(kWords[random() % std::size(kWords)]) + " and " +
                                  kWords[random() % std::size(kWords)] + " " + std::to_string(i % 1000)));
    book->AddToAuthorTree();
    book->AddToCategoryTree();
    // As records read from the configuration are: nothing to write back
    // (the books have no files, and every save would try each of them).
    book->modified = false;
  }
  window->EndTreesUpdate();
  window->resize(1000, 700);
  window->show();
  window->BuildGridColumns();
  QCoreApplication::processEvents();
  return window;
}

void ClickNode(TQV_Library& w, std::int32_t kind) {
  w.TntPageControl->SetActivePageIndex(kTreeOthers);
  vcl::TTreeView* tree = w.TreeOfPage(kTreeOthers);
  vcl::TTreeNode* node = w.FixedNode(kind);
  if (tree->Selected() == node) tree->SetSelected(nullptr);
  tree->SetSelected(node);
  QCoreApplication::processEvents();  // the grid's repaint
}

void BM_CriteriaSearch(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const char* big = std::getenv("XEL_BENCH_LIBRARY_500K");
  if (n > 100000 && (big == nullptr || *big != '1')) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  std::unique_ptr<TQV_Library> window = MakeWindow(n);
  TQV_Library& w = *window;
  // The criteria as the user types them into the dialog.
  TQV_LibFind& find = w.FindDialog();
  find.BitBtnResetClick();
  find.TntEditA[kSearchAuthor]->setText(QStringLiteral("*tol*"));
  find.TntEditA[kSearchTitle]->setText(QStringLiteral("peece"));
  find.CBC_[kSearchTitle]->SetChecked(true);
  find.SetModalResultValue(vcl::mrOk);
  w.SyncSearchState();
  double search = 0, walk = 0;
  for (auto _ : state) {
    ClickNode(w, kNodeLastBooks);
    search += Seconds([&] {
      w.Library.ClearFoundMarks();
      ClickNode(w, kNodeFound);
    });
    ClickNode(w, kNodeLastBooks);
    walk += Seconds([&] { ClickNode(w, kNodeAllBooks); });
  }
  ClickNode(w, kNodeFound);
  state.counters["found"] = w.Library.rowCount;
  state.counters["seconds"] = search / static_cast<double>(state.iterations());
  state.counters["ratio"] = walk > 0 ? search / walk : 0;
}
BENCHMARK(BM_CriteriaSearch)->Arg(100000)->Arg(500000)->ArgName("books")->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 books of 1 MB of text atoms each, made once.
struct Shelf {
  librarytest::TempDir dir;
  std::vector<std::string> files;
  std::int64_t textBytes = 0;
};

Shelf& Books() {
  static Shelf shelf = [] {
    Shelf s;
    std::mt19937 random(200);
    for (int b = 0; b < 200; ++b) {
      librarytest::TextBuilder text;
      std::int32_t inParagraph = 0;
      while (text.stream.Length() < (1 << 20)) {
        const std::u16string word = U(kWords[random() % std::size(kWords)]);
        text.Word(word).Space();
        if (++inParagraph == 80) {
          text.End();
          inParagraph = 0;
        }
      }
      text.End();
      XELOpt options;
      const std::string name = "book" + std::to_string(b) + ".qlb";
      librarytest::MakeBook(s.dir.File(name), {{u"Text", text.Bytes_()},
                                               {u"Index", text.lines},
                                               {u"IndexRaw", text.lines},
                                               {u"Options", librarytest::TreeBytes(options)}});
      s.files.push_back(name);
      s.textBytes += text.stream.Length();
    }
    return s;
  }();
  return shelf;
}

void BM_FullText(benchmark::State& state) {
  Shelf& shelf = Books();
  App();
  TQV_Library w;
  auto* main = new XELLibraryCollection(w.Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  for (const std::string& name : shelf.files) new XELLibraryFile(w.Library, nullptr, main, "0", shelf.dir.Wide(name));
  w.show();
  TQV_LibFind& find = w.FindDialog();
  find.BitBtnResetClick();
  find.TntEditA[kSearchContent]->setText(QStringLiteral("winter zebra"));
  find.SetModalResultValue(vcl::mrOk);
  w.SyncSearchState();
  double search = 0, read = 0;
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    search += Seconds([&] {
      w.Library.ClearFoundMarks();
      ClickNode(w, kNodeFound);
    });
    read += Seconds([&] {
      for (XELLibraryFile* b = w.Library.firstBook; b != nullptr; b = b->nextBook) {
        b->AddRef();
        XELContainerOpenedFile* f = b->container->OpenFile(kStreamText, kBookRootFolder, b->securityContext);
        buffer.resize(static_cast<std::size_t>(f->Size()));
        f->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), 0);
        b->container->CloseFile(f);
        b->Release();
      }
    });
  }
  const double perSearch = search / static_cast<double>(state.iterations());
  state.counters["found"] = w.Library.rowCount;
  state.counters["seconds"] = perSearch;
  state.counters["ratio"] = read > 0 ? search / read : 0;
  state.counters["mb_per_s"] = static_cast<double>(shelf.textBytes) / 1e6 / perSearch;
}
BENCHMARK(BM_FullText)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
