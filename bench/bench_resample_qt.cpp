// Resampling a 1920x1080 picture to 1280x720: our integrating cubic against
// Qt's smooth scaling of the same picture, in the same run. The counter
// `ratio` is our time divided by Qt's (below 1: faster).
#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>
#include <cstring>

#include "XEL_Image.h"

namespace {

void FillPicture(XELBitmapBuffer& bmp, QImage& img) {
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width() * 3; ++x) row[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x >> 3));
    std::memcpy(img.scanLine(y), row, static_cast<std::size_t>(bmp.Width()) * 3);
  }
}

void BM_ResampleFullHdTo720p(benchmark::State& state) {
  XELBitmapBuffer src(1920, 1080), dst(1280, 720);
  QImage img(1920, 1080, QImage::Format_BGR888);
  FillPicture(src, img);
  for (auto _ : state) benchmark::DoNotOptimize(XELImage::ResampleBitmap(src, dst));
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(XELImage::ResampleBitmap(src, dst));
  auto t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    benchmark::DoNotOptimize(img.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  auto t2 = std::chrono::steady_clock::now();
  state.counters["ratio"] = std::chrono::duration<double>(t1 - t0) / std::chrono::duration<double>(t2 - t1);
}
BENCHMARK(BM_ResampleFullHdTo720p)->Unit(benchmark::kMillisecond);

}  // namespace
