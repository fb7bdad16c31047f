// The print engine: the colour dictionary's preview lays out and draws its
// sample on every keystroke. Baseline: measuring each word of the sample once
// on the same canvas. The shrink benchmark compares a caption shrunk to fit
// with the same caption laid out once (the ratio is about the layouts run).
#include <QGuiApplication>
#include <string>
#include <vector>

#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "bench_compare.h"
#include "vcl_graphics.h"

namespace {

void App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

struct Sample {
  std::u16string text;
  std::vector<std::u16string> words;
  Sample() {
    static const char16_t* vocabulary[] = {u"colour", u"dictionary", u"the", u"quick", u"brown", u"fox",
                                           u"jumps",  u"over",       u"a",   u"lazy",  u"dog",   u"preview"};
    static const char16_t* colours[] = {u"/c0000FF/", u"/c00FF00/", u"/cFF0000/", u"/c000000/"};
    for (int i = 0; text.size() < 2000; ++i) {
      if (i % 4 == 0) text += colours[(i / 4) % 4];
      words.emplace_back(vocabulary[(i * 7) % 12]);
      text += words.back();
      text += u' ';
    }
  }
};

void SetTextDraw(benchmark::State& state, vcl::TPixelFormat format) {
  App();
  static const Sample sample;
  vcl::TBitmap image(600, 300, format);
  XEL_PrintVclCanvas canvas(image.Canvas());
  XEL_PrintEngine engine;
  engine.SetPageSize(600, 300, 96);
  auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
  block->State.EscapeChar = u'/';
  block->State.Font.Name = "Arial";
  block->State.Font.Height = 16;
  block->State.LayoutFlags = 0x01;
  block->State.Alignment = 3;
  block->State.FrameStyle = 4;
  block->TextRect = {5, 5, 595, 295};
  block->FrameRect = block->TextRect;
  bench::Compare(
      state,
      [&] {
        block->SetText(sample.text);
        block->Draw();
      },
      [&] {
        for (const auto& w : sample.words) benchmark::DoNotOptimize(image.Canvas().TextExtent(w));
      },
      50);
}
void BM_PrintEngine_SetTextDraw(benchmark::State& state) {
  SetTextDraw(state, vcl::pf24bit);
}
BENCHMARK(BM_PrintEngine_SetTextDraw)->Unit(benchmark::kMillisecond);

// The same on 32-bit rows, the format of a window's backing store (where the
// dictionary preview's paint box draws): Qt blends text into 24-bit rows one
// pixel at a time through a generic path, into 32-bit rows with a fast one.
void BM_PrintEngine_SetTextDraw_32bit(benchmark::State& state) {
  SetTextDraw(state, vcl::pf32bit);
}
BENCHMARK(BM_PrintEngine_SetTextDraw_32bit)->Unit(benchmark::kMillisecond);

void BM_PrintEngine_ShrinkToFit(benchmark::State& state) {
  App();
  vcl::TBitmap image(64, 64, vcl::pf24bit);
  XEL_PrintVclCanvas canvas(image.Canvas());
  XEL_PrintEngine engine;
  engine.SetPageSize(64, 64, 96);
  auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
  block->State.EscapeChar = u'/';
  block->State.Font.Name = "Arial";
  block->State.Font.Height = 40;
  block->State.Alignment = 1;
  block->State.VerticalAlignment = 1;
  block->TextRect = {2, 2, 62, 62};
  block->FrameRect = block->TextRect;
  bench::Compare(
      state,
      [&] {
        block->State.LayoutFlags = 0x07;
        block->SetText(u"Bookmarks");
      },
      [&] {
        block->State.LayoutFlags = 0x00;
        block->SetText(u"Bookmarks");
      },
      200);
}
BENCHMARK(BM_PrintEngine_ShrinkToFit)->Unit(benchmark::kMicrosecond);

}  // namespace
