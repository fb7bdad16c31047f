// The text export's walk of a 5 M-character book: every paragraph read,
// its words prepared and set into justified lines of 70 ("DOS - Reformat",
// spaces "Reformat", "Full") and turned into text with its line ends,
// against reading the same ranges' atoms with the text-atom reader alone, in
// the same run (counter `ratio`; the goal is 3 or less). The book is
// bench_export_book.h's.
#include <benchmark/benchmark.h>

#include "bench_compare.h"
#include "bench_export_book.h"

namespace {

using bench_export::Book;
using bench_export::TheBook;

void BM_ExportReflow(benchmark::State& state) {
  Book& book = TheBook();
  XELExportText& e = book.exporter;
  e.settings = XELExportSettings{};  // width 70, "Full", "DOS - Reformat", spaces "Reformat"
  std::size_t written = 0;
  const auto ours = [&] { written = e.WalkText(0).size(); };
  const auto baseline = [&] {
    std::int64_t atoms = 0;
    for (std::int32_t piece = 0; piece < e.PieceCount(); ++piece) {
      XELTextAtomRead reader(e.ExportTextStream, e.ExportParagIndex.PositionAt(piece),
                             e.ExportParagIndex.PositionAt(piece + 1), &e.ExportRawIndex, e.ExportEditedParagraphs);
      while (reader.Next(true) != kAtomNone) ++atoms;
    }
    benchmark::DoNotOptimize(atoms);
  };
  bench::Compare(state, ours, baseline, 3);
  state.counters["characters"] = static_cast<double>(book.characters);
  state.counters["paragraphs"] = e.PieceCount();
  state.counters["written_units"] = static_cast<double>(written);
  state.SetItemsProcessed(state.iterations() * book.characters);
}
BENCHMARK(BM_ExportReflow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
