// Connecting a generated MyHomeLib catalogue of 100,000 and 500,000 lines
// as the user does it: "Connect MyHomeLib Library" run from the library
// window's menu (on Qt's offscreen platform: run with
// QT_QPA_PLATFORM=offscreen), the dialog filled and closed with OK, until
// the books are filed into the trees and the list is rebuilt. Each run is a
// child process of its own, so peak memory is its own.
//
// Baseline, same run: inflating the same book lists from the catalogue and
// splitting their lines and fields, without making records. The catalogue
// has 50 deflated book lists of equal size (zlib, level 6).
// Counters: `seconds`, `baseline_seconds`, `ratio` (connect / baseline),
// `size_ratio` (at 500,000: this connect time over the one at 100,000),
// `peak_kb_per_record` and `books`.
//
// 500,000 lines need several GB: set XEL_BENCH_LIBRARY_500K=1 for them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
#include <vector>

#include "XELMem.h"
#include "XEL_Library.h"
#include "XEL_MyHomeLib.h"
#include "XEL_ZIP.h"
#include "bench_window_child.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_MountMyHomeLib.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

using benchwindow::App;
using benchwindow::Figures;
using benchwindow::InChild;
using benchwindow::PeakKb;
using benchwindow::ResidentKb;
using benchwindow::Seconds;

constexpr int kLists = 50;

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, unsigned long v) {
  Put16(out, static_cast<unsigned>(v & 0xFFFF));
  Put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// A ZIP file of deflated members, written by hand (zlib raw deflate).
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, central;
  for (const auto& [name, data] : members) {
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::string packed(packedSize, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const unsigned long offset = out.size();
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, 0), Put16(out, 8), Put16(out, 0), Put16(out, 0x21);
    Put32(out, crc), Put32(out, packed.size()), Put32(out, data.size());
    Put16(out, static_cast<unsigned>(name.size())), Put16(out, 0);
    out += name + packed;
    Put32(central, 0x02014b50);
    Put16(central, 20), Put16(central, 20), Put16(central, 0), Put16(central, 8), Put16(central, 0),
        Put16(central, 0x21);
    Put32(central, crc), Put32(central, packed.size()), Put32(central, data.size());
    Put16(central, static_cast<unsigned>(name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0),
        Put16(central, 0);
    Put32(central, 0), Put32(central, offset);
    central += name;
  }
  const unsigned long directory = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0), Put16(out, static_cast<unsigned>(members.size())),
      Put16(out, static_cast<unsigned>(members.size()));
  Put32(out, central.size()), Put32(out, directory), Put16(out, 0);
  std::ofstream(path, std::ios::binary) << out;
}

// Lines as a large catalogue has them: many authors, series for a third,
// a date and a language on each.
void WriteCatalogue(const std::string& folder, std::int32_t n) {
  std::filesystem::create_directories(folder + "lib");
  std::vector<std::pair<std::string, std::string>> members;
  const std::string s(1, '\x04');
  for (int l = 0; l < kLists; ++l) {
    std::string text;
    const std::string base = "fb2-" + std::to_string(100000 + l);
    for (std::int32_t i = l; i < n; i += kLists) {
      text += "Surname" + std::to_string((i * 7919) % 100003) + ",Anna,Maria:" + s + "sf" + s + "A title number " +
              std::to_string((i * 104729) % 1000003) + s + (i % 3 == 0 ? "Series " + std::to_string(i % 997) : "") + s +
              (i % 3 == 0 ? std::to_string(i % 9) : "") + s + std::to_string(i) + s + "200000" + s + "0" + s + "0" + s +
              "fb2" + s + "2009-01-" + std::to_string(10 + i % 20) + s + (i % 2 ? "ru" : "en") + s + s + "\r\n";
    }
    members.emplace_back(base + ".inp", text);
    std::ofstream(folder + "lib/" + base + ".zip") << "x";
  }
  members.emplace_back("collection.info", "bench\r\n");
  WriteZip(folder + "catalogue.inpx", members);
}

Figures ConnectThroughTheWindow(const std::string& folder) {
  App();
  auto* window = new TQV_Library;
  new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  window->show();
  vcl::ProcessMessages();
  Figures f;
  f.before = ResidentKb();
  f.seconds = Seconds([&] {
    QTimer::singleShot(0, [&] {
      QV_MountMyHomeLib->TntEditFile->setText(QString::fromStdString(folder + "catalogue.inpx"));
      QV_MountMyHomeLib->TntEditPath->setText(QString::fromStdString(folder + "lib"));
      QV_MountMyHomeLib->TntEditName->setText(QStringLiteral("Home"));
      QV_MountMyHomeLib->BitBtnOK->click();
    });
    window->ConnectaListofBooks->trigger();
    vcl::ProcessMessages();
  });
  f.peak = PeakKb();
  f.books = window->Library.bookCount;
  return f;
}

Figures InflateAndSplit(const std::string& folder) {
  Figures f;
  f.before = ResidentKb();
  f.seconds = Seconds([&] {
    XELZIP zip;
    zip.Open(XELWideString(win::Utf8ToUtf16(folder + "catalogue.inpx")), XELWideString());
    XELMyHomeLibFields fields;
    for (;;) {
      std::int64_t size = 0;
      const XELWideString member = zip.GetEntry(size);
      if (member.IsEmpty()) break;
      XELMem bytes;
      if (!XELMyHomeLibIsList(member) || !zip.ExtractToMemory(bytes)) {
        if (!XELMyHomeLibIsList(member)) zip.SkipEntry();
        continue;
      }
      const XELWideString text = XELMyHomeLibDecodeUtf8(bytes.Data(), bytes.Size());
      const std::u16string_view all = text.View();
      std::size_t p = 0;
      while (p < all.size()) {
        std::size_t end = all.find_first_of(u"\r\n", p);
        if (end == std::u16string_view::npos) end = all.size();
        if (end > p) {
          XELSplitMyHomeLibLine(all.substr(p, end - p), fields);
          f.books += !fields[5].empty();
        }
        p = end + 1;
      }
    }
    zip.Close();
  });
  f.peak = PeakKb();
  return f;
}

std::map<std::int32_t, double>& ConnectTimes() {
  static std::map<std::int32_t, double> times;
  return times;
}

void BM_ConnectMyHomeLib(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const char* big = std::getenv("XEL_BENCH_LIBRARY_500K");
  if (n > 100000 && (big == nullptr || *big != '1')) {
    state.SkipWithError("set XEL_BENCH_LIBRARY_500K=1");
    return;
  }
  win::TempFolder temp("bench-myhomelib");
  const std::string folder = temp.Path() + "/";
  WriteCatalogue(folder, n);
  Figures connect, baseline;
  for (auto _ : state) {
    baseline = InChild([&] { return InflateAndSplit(folder); });
    connect = InChild([&] { return ConnectThroughTheWindow(folder); });
    state.SetIterationTime(connect.seconds);
  }
  ConnectTimes()[n] = connect.seconds;
  state.counters["seconds"] = connect.seconds;
  state.counters["baseline_seconds"] = baseline.seconds;
  state.counters["ratio"] = baseline.seconds > 0 ? connect.seconds / baseline.seconds : 0;
  state.counters["books"] = connect.books;
  state.counters["peak_kb_per_record"] = static_cast<double>(connect.peak - connect.before) / n;
  if (n == 500000 && ConnectTimes().count(100000) != 0 && ConnectTimes()[100000] > 0)
    state.counters["size_ratio"] = connect.seconds / ConnectTimes()[100000];
  if (connect.books != n || baseline.books != n) state.SkipWithError("not every line became a book");
}

}  // namespace

BENCHMARK(BM_ConnectMyHomeLib)->Arg(100000)->Arg(500000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
