// Connecting an exported index database of 100,000 and 500,000 records as
// the user does it: "Connect External Database" run from the library
// window's menu (on Qt's offscreen platform: run with
// QT_QPA_PLATFORM=offscreen), the dialog filled and closed with OK, until
// the collection's books are filed into the trees and the list is rebuilt.
// Each run is a child process of its own, so peak memory is its own.
//
// Baseline, same run: the same file loaded by the configuration loader
// (XELLoadConfigFile: digest checked, tree read) in another child.
// Counters: `seconds`, `config_seconds`, `ratio` (connect / configuration
// load), `size_ratio` (at 500,000: this connect time over the one at
// 100,000; the records grow 5 times), `peak_kb_per_record` (the child's
// peak resident memory over its size before the connect) and `books`.
//
// 500,000 records need about 3 GB: set XEL_BENCH_LIBRARY_500K=1 for them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "XEL_CollectionDatabase.h"
#include "XEL_Config.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "bench_window_child.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

using benchwindow::App;
using benchwindow::Figures;
using benchwindow::InChild;
using benchwindow::PeakKb;
using benchwindow::ResidentKb;
using benchwindow::Seconds;

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

// An index as the export writes it: record i keyed by its file name, with
// the fields a record of an imported book has and three preview lines.
void WriteIndex(const std::string& path, std::int32_t n) {
  XELOpt root;
  XELOpt* list = root.FindOrAdd(kCollectionRecordList);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    XELOpt* r = list->SetWideString(static_cast<std::uint32_t>(i), U("Book " + number + ".qlb"));
    r->SetInt(kPubInfoSizeLow, 20000 + i % 5000);
    r->SetInt(kPubInfoWrittenLow, 123456789 + i);
    r->SetInt(kPubInfoWrittenHigh, 30000000);
    r->SetWideString(kPubInfoFileName, U("Book " + number + ".txt"));
    r->SetWideString(kPubInfoAuthor, U("Surname" + std::to_string((i * 7919) % 1000003) + " Anna"));
    r->SetWideString(kPubInfoTitle, U("A title number " + std::to_string((i * 104729) % 1000003)));
    if (i % 3 == 0)
      r->SetWideString(kPubInfoSeries, U("Series " + std::to_string(i % 17) + "\\" + std::to_string(i % 9)));
    r->SetWideString(kPubInfoCategory, U("Genre" + std::to_string(i % 12) + "\\Sub" + std::to_string(i % 61)));
    r->SetAnsiString(kPubInfoFileSizeText, "20 KB");
    r->SetAnsiString(kPubInfoImportDate, "2026-12-14  10:00:00");
    r->SetInt(kPubInfoPercent, i % 101);
    XELOpt* lines = r->FindOrAdd(kPubInfoPreviewLines);
    for (std::uint32_t l = 0; l < 3; ++l)
      lines->SetWideString(l, U("The first lines of book " + number + ", paragraph " + std::to_string(l)));
  }
  XELWriteCollectionDatabase(XELWideString(U(path)), root);
}

Figures ConnectThroughTheWindow(const std::string& index) {
  App();
  auto* window = new TQV_Library;
  new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  window->show();
  vcl::ProcessMessages();
  Figures f;
  f.before = ResidentKb();
  f.seconds = Seconds([&] {
    QTimer::singleShot(0, [&] {
      QV_Mount->TntEditPath->setText(QString::fromStdString(index));
      QV_Mount->TntEditName->setText(QStringLiteral("Index"));
      QV_Mount->BitBtnOK->click();
    });
    window->MenuItems[kCmdMountExternalIndex]->trigger();
    vcl::ProcessMessages();
  });
  f.peak = PeakKb();
  f.books = window->Library.bookCount;
  return f;
}

Figures LoadAsConfiguration(const std::string& index) {
  Figures f;
  f.before = ResidentKb();
  XELOpt tree;
  f.seconds = Seconds([&] { XELLoadConfigFile(XELWideString(U(index)), tree); });
  f.peak = PeakKb();
  const XELOpt* list = tree.Find(kCollectionRecordList);
  f.books = list != nullptr ? list->ChildCount() : 0;
  return f;
}

std::map<std::int32_t, double>& ConnectTimes() {
  static std::map<std::int32_t, double> times;
  return times;
}

void BM_ConnectIndexDatabase(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const char* big = std::getenv("XEL_BENCH_LIBRARY_500K");
  if (n > 100000 && (big == nullptr || *big != '1')) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  win::TempFolder temp("bench-collections");
  const std::string index = temp.Path() + "/index.cfg";
  InChild([&] {
    WriteIndex(index, n);
    return Figures{};
  });
  Figures connect, config;
  for (auto _ : state) {
    config = InChild([&] { return LoadAsConfiguration(index); });
    connect = InChild([&] { return ConnectThroughTheWindow(index); });
    state.SetIterationTime(connect.seconds);
  }
  ConnectTimes()[n] = connect.seconds;
  state.counters["seconds"] = connect.seconds;
  state.counters["config_seconds"] = config.seconds;
  state.counters["ratio"] = config.seconds > 0 ? connect.seconds / config.seconds : 0;
  state.counters["books"] = connect.books;
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(index)) / 1e6;
  state.counters["peak_kb_per_record"] = static_cast<double>(connect.peak - connect.before) / n;
  state.counters["config_peak_kb_per_record"] = static_cast<double>(config.peak - config.before) / n;
  if (n == 500000 && ConnectTimes().count(100000) != 0 && ConnectTimes()[100000] > 0)
    state.counters["size_ratio"] = connect.seconds / ConnectTimes()[100000];
  if (connect.books != n) state.SkipWithError("not every record became a book");
}

}  // namespace

BENCHMARK(BM_ConnectIndexDatabase)
    ->Arg(100000)
    ->Arg(500000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
