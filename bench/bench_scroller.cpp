// One reading step of the reading view at 1920 x 1080: the software path
// (every row composed anew), the Hardware path (the picture shifted and the
// uncovered row composed), the Wave mode (the band the wave passed; with the
// Software technique, the whole view), and the
// two DirectDraw techniques ("Direct X" moves the surface's pixels, "Direct
// X - Fast" keeps a ring offset) without and with each super-scroll level. The
// words carry made-up coverage images of their real size, so the blending
// work per row is that of a page of text. Baseline: copying one whole frame.
#include <QGuiApplication>
#include <cstring>
#include <string>
#include <vector>

#include "XEL_DDraw.h"
#include "XEL_ReadingView.h"
#include "bench_compare.h"

namespace {

constexpr int kW = 1920, kH = 1080;

class Measure : public XELRenderMeasure {
 public:
  void SetStyle(std::uint8_t, std::int32_t) override {}
  std::int32_t CharWidth(char16_t unit) override { return unit == u' ' ? 7 : 11; }
  std::int32_t FontHeight() override { return 24; }
  std::int32_t MaxCharWidth() override { return 14; }
  vcl::TColor FontColor() override { return 0x202020; }
};

class Atoms : public XELRenderAtomSource {
 public:
  Atoms(const std::vector<XELRenderAtom>* all, std::int64_t s, std::int64_t e) : all_(all), s_(s), e_(e) {}
  bool Next(XELRenderAtom& a) override {
    while (i_ < all_->size() && ((*all_)[i_].start < s_ || (*all_)[i_].start >= e_)) ++i_;
    if (i_ >= all_->size()) return false;
    const XELRenderAtom& b = (*all_)[i_++];
    a.kind = b.kind;
    a.count = b.count;
    a.text = b.text;
    a.start = b.start;
    a.end = b.end;
    return true;
  }

 private:
  const std::vector<XELRenderAtom>* all_;
  std::int64_t s_, e_;
  std::size_t i_ = 0;
};

struct Setup {
  Measure measure;
  XELRenderParag e;
  std::vector<XELRenderAtom> atoms;
  QImage surface{kW, kH, QImage::Format_BGR888};
  vcl::TCanvas canvas{&surface};
  XELReadingView view{e};

  explicit Setup(int mode) {
    // The end mark is measured with a font, which needs a Gui application.
    static int argc = 1;
    static char name[] = "bench_scroller";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      new QGuiApplication(argc, argv);  // lives to the end of the run
    }
    static const char* words[] = {"the", "reader", "moves", "along", "a", "line", "of", "quiet", "text", "and"};
    std::int64_t pos = 0;
    for (int i = 0; i < 60000; ++i) {
      XELRenderAtom a;
      if (i % 2) {
        a.kind = XELRenderAtom::Spaces;
        a.count = 1;
      } else {
        a.kind = XELRenderAtom::Text;
        const std::string w = words[(i * 7) % 10];
        a.text = XELWideString(std::u16string(w.begin(), w.end()));
      }
      a.start = pos;
      pos += std::max<std::int64_t>(1, a.text.Length());
      a.end = pos;
      atoms.push_back(std::move(a));
    }
    e.Measure = &measure;
    e.Proportional = true;
    e.ReformatText = true;
    e.ReadingMode = static_cast<std::uint8_t>(mode);
    e.WindowWidth = e.SurfaceWidth = kW;
    e.WindowHeight = e.SurfaceHeight = kH;
    e.ParagraphIndex.Add(0);
    e.ParagraphIndex.Add(pos);
    e.LineIndex.Add(0);
    e.LineIndex.Add(pos);
    e.AtomSource = [this](std::int64_t s, std::int64_t t) { return std::make_unique<Atoms>(&atoms, s, t); };
    e.Relayout();
    view.SurfaceCanvas = &canvas;
    // The word the view asks for gets a made-up image at once.
    view.RenderPendingWords = [this](std::uint64_t) {
      if (e.RenderWord == nullptr || e.RenderWord->ImageReady) return true;
      XELRenderWordObject& w = *e.RenderWord;
      const XELRenderLineObject* l = w.Line();
      XELMatrix::XELMatrixSized(w.Images[0], kXELByte, l->TextBottom - l->TextTop, std::max(w.Width, 1));
      for (int r = 0; r < w.Images[0].Height; ++r)
        for (int c = 0; c < w.Images[0].Width; ++c)
          w.Images[0].Row(r)[c] = static_cast<std::uint8_t>((r * 31 + c * 17) & 0xFF);
      w.PixelX = w.X;
      w.ImageReady = true;
      return true;
    };
    view.UpdateSurface = [this] { view.PaintReadingSurface(); };
    view.PaintReadingSurface();
  }
};

void Step(benchmark::State& state, int technique, int mode) {
  Setup s(mode);
  s.view.ScrollTechnique = technique;
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(kW) * kH * 3);
  int steps = 0;
  auto ours = [&] {
    // Back to the top now and then, so the text never runs out.
    if (++steps % 2000 == 0) s.e.Paragraphs.first->first->MoveTo(0, true);
    s.view.ScrollSurfaceBy(-1, 0, QRect(), true, true);
  };
  auto frameCopy = [&] { std::memcpy(copy.data(), s.surface.constBits(), copy.size()); };
  bench::Compare(state, ours, frameCopy, 200);
  const double perFrame = bench::Seconds(200, ours) / 200;
  state.counters["us_per_frame"] = perFrame * 1e6;
  state.counters["of_60Hz_budget"] = perFrame * 60;
}

void BM_StepSoftware(benchmark::State& state) {
  Step(state, 0, 0);
}
void BM_StepHardware(benchmark::State& state) {
  Step(state, 1, 0);
}
void BM_StepWave(benchmark::State& state) {
  Step(state, 1, 2);
}
// Wave mode with the Software technique: every step repaints the whole view.
void BM_StepWaveSoftware(benchmark::State& state) {
  Step(state, 0, 2);
}
// The DirectDraw techniques present every step to the primary surface;
// super scroll draws `superScroll` + 1 sub-pixel surfaces per step (the frame
// clock is a counter, so the sub-frame waits end at once).
void DirectStep(benchmark::State& state, int level, int superScroll) {
  ddraw::DeviceSettings device;
  device.screen = QSize(kW, kH);
  ddraw::SetDeviceSettings(device);
  Setup s(0);
  XEL_DDraw dd;
  dd.Create(4);
  std::int64_t clock = 0;
  s.view.DirectDraw = &dd;
  s.view.ScrollTechnique = level + 1;
  s.e.DirectDrawLevel = level;
  s.e.SuperScroll = superScroll;
  s.e.Oversampling = 4;
  s.view.SurfaceScreenRect = [] { return QRect(0, 0, kW, kH); };
  s.view.Counter = [&clock] { return ++clock; };
  s.view.FramePeriod = 40;
  s.view.SubFrameThreshold = 40;
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(kW) * kH * 3);
  int steps = 0;
  auto ours = [&] {
    if (++steps % 2000 == 0) s.e.Paragraphs.first->first->MoveTo(0, true);
    s.view.FrameStart = clock;
    s.view.ScrollSurfaceBy(-1, 0, QRect(), true, true);
    // The display takes the frame: the primary surface's picture is read,
    // which carries out the blits noted on it.
    benchmark::DoNotOptimize(dd.Primary->Image().constBits());
  };
  auto frameCopy = [&] { std::memcpy(copy.data(), s.surface.constBits(), copy.size()); };
  bench::Compare(state, ours, frameCopy, 100);
  const double perFrame = bench::Seconds(100, ours) / 100;
  state.counters["us_per_frame"] = perFrame * 1e6;
  state.counters["of_60Hz_budget"] = perFrame * 60;
  ddraw::SetDeviceSettings({});
}

void BM_StepDirectX(benchmark::State& state) {
  DirectStep(state, 1, static_cast<int>(state.range(0)));
}
void BM_StepDirectXFast(benchmark::State& state) {
  DirectStep(state, 2, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_StepSoftware)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepHardware)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepWave)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepWaveSoftware)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepDirectX)->DenseRange(0, 3)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepDirectXFast)->DenseRange(0, 3)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
