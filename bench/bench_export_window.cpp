// The export window's preview of a 5 M-character book (bench_export_book.h),
// measured through the window class on Qt's offscreen platform (the program
// sets QT_QPA_PLATFORM=offscreen when it is not set):
//
//   BM_ExportPreviewTypedWidth   a width typed into "Maximum Line Width"
//                                (70, then 71, ...): the edit's handler
//                                rebuilds the preview, the first 100 lines
//                                reflowed into the memo, which is what the
//                                user waits for while typing.
//   BM_ExportPreviewAlignment    "Left" and "Full" clicked in turn.
//
// Baseline, same run: reading the atoms of the same part of the book (the
// pieces the preview reflows) without reflow or memo. Counters: `ratio`
// (preview / reading) and `ms` (one preview; goal 50 ms).
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdlib>
#include <string>

#include "XEL_TextAtom.h"
#include "bench_compare.h"
#include "bench_export_book.h"
#include "export/windows/TQV_Export.h"
#include "platform/vcl/vcl_forms.h"

namespace {

vcl::TApplication& App() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_export_window";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);  // never destroyed: Qt's globals go first
  return *app;
}

template <typename Change>
void Preview(benchmark::State& state, Change change) {
  App();
  bench_export::Book& book = bench_export::TheBook();
  TQV_Export window;
  XELExportText& e = window.Text;
  if (e.PrepareStreams(book.c, nullptr)) {
    state.SkipWithError("the bench book cannot be prepared");
    return;
  }
  // The pieces the preview reflows: up to the one that reaches its lines.
  std::u16string text;
  std::int32_t lines = 0, pieces = 0;
  while (pieces < e.PieceCount()) {
    e.ReflowPiece(pieces++);
    e.AppendParagraphText(text, lines);
    if (lines >= e.settings.ExportPreviewLines) break;
  }
  const std::int64_t end = e.ExportParagIndex.PositionAt(pieces);
  std::int32_t turn = 0;
  const auto ours = [&] { change(window, turn++); };
  const auto baseline = [&] {
    XELTextAtomRead reader(e.ExportTextStream, 0, end, &e.ExportRawIndex, e.ExportEditedParagraphs);
    std::int64_t units = 0;
    while (reader.Next(false) != kAtomNone) units += reader.countOrLength;
    benchmark::DoNotOptimize(units);
  };
  // The reading takes a tenth of a millisecond: enough rounds that a
  // scheduler's hiccup on a busy machine does not make the ratio.
  bench::Compare(state, ours, baseline, 200);
  const double one = bench::Seconds(200, ours) / 200;
  state.counters["ms"] = one * 1000;
  state.counters["preview_lines"] = lines;
  if (window.TntMemo1->document()->isEmpty()) state.SkipWithError("the preview stayed empty");
  e.ReleaseBook();
}

void BM_ExportPreviewTypedWidth(benchmark::State& state) {
  Preview(state, [](TQV_Export& w, std::int32_t turn) { w.EditLineWidth->setText(QString::number(70 + turn % 2)); });
}

void BM_ExportPreviewAlignment(benchmark::State& state) {
  Preview(state, [](TQV_Export& w, std::int32_t turn) { w.RadioGroupAlign->SetItemIndex(1 - turn % 2); });
}

BENCHMARK(BM_ExportPreviewTypedWidth)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ExportPreviewAlignment)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
