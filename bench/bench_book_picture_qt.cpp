// A book picture that declares far more pixels than it holds: a GIF of a
// few dozen bytes declaring 1273 x 9729 pixels, decoded and scaled to the
// small size the reading surface shows it at. The baseline is Qt decoding
// the same GIF alone, in the same run; `ratio` is our whole time (decode and
// both scalings) divided by it. A second benchmark scales one large picture
// to a small and a ten times larger output: `ratio` is the larger output's
// time divided by the smaller one's.
#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <vector>

#include "XEL_Image.h"
#include "reader/XEL_BookPicture.h"
#include "reader/XEL_Frame.h"

namespace {

// The GIF of fuzz/corpus/book_picture/gif-declares-12-megapixels, without its kind byte.
std::vector<std::uint8_t> SlowGif() {
  return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xF9, 0x04, 0x01, 0x26, 0x80, 0x00, 0x00, 0x00,
          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0xF9, 0x04, 0x01, 0x26,
          0x00, 0x02, 0x07, 0x0C, 0x82, 0x20, 0x08, 0x82, 0x20, 0x28, 0x00, 0x3B};
}

template <class F>
double Seconds(F f, int times) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SlowGifDecodeAndScale(benchmark::State& state) {
  const std::vector<std::uint8_t> gif = SlowGif();
  const auto ours = [&] {
    vcl::TBitmap picture(0, 0);
    if (!XELDecodeBookPicture(kBookPictureGif, gif.data(), gif.size(), picture)) return;
    for (bool highQuality : {false, true}) {
      vcl::TBitmap target(0, 0);
      XELScaleImageInto(picture, target, 7, 9, highQuality);
      benchmark::DoNotOptimize(target.ScanLine(0));
    }
  };
  for (auto _ : state) ours();
  const double mine = Seconds(ours, 2);
  const double qt = Seconds(
      [&] {
        QImage image = QImage::fromData(gif.data(), static_cast<int>(gif.size()), "gif");
        benchmark::DoNotOptimize(image.bits());
      },
      2);
  state.counters["ratio"] = mine / qt;
}
BENCHMARK(BM_SlowGifDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScaleCostFollowsTheOutput(benchmark::State& state) {
  vcl::TBitmap source(0, 0);
  source.SetPixelFormat(vcl::pf24bit);
  source.SetSize(1273, 9729);
  for (int y = 0; y < source.Height(); ++y) {
    std::uint8_t* row = source.ScanLine(y);
    for (int x = 0; x < 3 * source.Width(); ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  }
  const auto scale = [&](int height, int width) {
    vcl::TBitmap target(0, 0);
    XELScaleImageInto(source, target, height, width, true);
    benchmark::DoNotOptimize(target.ScanLine(0));
  };
  for (auto _ : state) scale(70, 90);
  const double small = Seconds([&] { scale(70, 90); }, 2);
  const double large = Seconds([&] { scale(700, 900); }, 2);
  state.counters["ratio"] = large / small;
}
BENCHMARK(BM_ScaleCostFollowsTheOutput)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
