// The export's writers on a 5 M-character book (bench_export_book.h): the
// whole book written as TXT in UTF-8 and in code page 1251 and as an HTML
// page in UTF-8, against writing the same bytes through XELFile with the
// same cache in the same run (counter `ratio`; goals 60 for TXT and 80 for
// HTML). Files go to the bench book's private temporary folder.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "XEL_ExportWriters.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "bench_compare.h"
#include "bench_export_book.h"

namespace {

void WriteBook(benchmark::State& state, std::int32_t codepage, bool html) {
  bench_export::Book& book = bench_export::TheBook();
  XELExportText& e = book.exporter;
  e.settings = XELExportSettings{};
  XELExportWriter writer(e);
  writer.SelectedCodepage = codepage;
  const std::string path = book.tmp.Path() + "/out.txt", copy = book.tmp.Path() + "/copy.txt";
  const XELWideString wide(win::Utf8ToUtf16(path));
  const auto ours = [&] {
    XELDeleteFile(wide);
    if (html ? writer.WriteHtml(wide, XELWideString(u"Title")) : writer.WriteTxt(false, wide))
      state.SkipWithError("the file could not be written");
  };
  ours();
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  const auto baseline = [&] {
    win::FileHandle h = win::Files().Open(copy, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    XELFile file;
    file.Open(h, 18, 2);
    std::int64_t at = 0;
    file.WriteBlockAt(at, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    file.Close();
  };
  bench::Compare(state, ours, baseline, 3);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.SetItemsProcessed(state.iterations() * book.characters);
}

void BM_ExportTxtUtf8(benchmark::State& state) {
  WriteBook(state, -3, false);
}
void BM_ExportTxt1251(benchmark::State& state) {
  WriteBook(state, 1251, false);
}
void BM_ExportHtmlUtf8(benchmark::State& state) {
  WriteBook(state, -3, true);
}
BENCHMARK(BM_ExportTxtUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportTxt1251)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportHtmlUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
