// The keyed transform against zlib's crc32 over the same bytes in the same
// run (a digest every file of the program carries against the checksum every
// ZIP member carries), and a shared pair table against building one. The
// counter `ratio` is our time divided by the baseline's (below 1: faster).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "XELCrypt.h"
#include "XELKeys.h"

namespace {

// The best of five timings of rounds calls: the machine is shared, and the
// least disturbed run is the one that says what the code costs.
template <class Work>
double Seconds(int rounds, Work&& work) {
  double best = 1e300;
  for (int repeat = 0; repeat < 5; ++repeat) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::vector<std::uint8_t> Data(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 rng(5);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// The 16-byte digest of 1 MiB (the configuration file's checksum).
void BM_Digest16(benchmark::State& state) {
  auto data = Data(1 << 20);
  XELCrypt crypt = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  auto ours = [&] {
    crypt.Begin(16, 1);
    crypt.AddData(data.data(), static_cast<std::int64_t>(data.size()));
    benchmark::DoNotOptimize(crypt.End());
  };
  auto base = [&] { benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size()))); };
  for (auto _ : state) ours();
  double b = Seconds(20, base), m = Seconds(20, ours);
  state.counters["ratio"] = b > 0 ? m / b : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Digest16)->Unit(benchmark::kMillisecond);

// Scrambling a 64 KiB secured block in place.
void BM_Scramble64K(benchmark::State& state) {
  auto data = Data(64 << 10);
  XELCrypt crypt = XELKeys::Crypt(XELKeyId::BookTable);
  auto ours = [&] { crypt.Scramble(data.data(), static_cast<std::int64_t>(data.size())); };
  auto base = [&] { benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size()))); };
  for (auto _ : state) ours();
  double b = Seconds(200, base), m = Seconds(200, ours);
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_Scramble64K)->Unit(benchmark::kMicrosecond);

// A transform from a seed whose table is alive elsewhere, against building
// the table from a seed nobody holds (the baseline).
void BM_SharedTable(benchmark::State& state) {
  XELCrypt pinned = XELKeys::Crypt(XELKeyId::ContainerDigest);
  const long double seed = XELKeys::Seed(XELKeyId::ContainerDigest);
  auto ours = [&] {
    XELCrypt c;
    c.SetSeed(seed);
    benchmark::DoNotOptimize(c.Next(0));
  };
  long double fresh = 0.001L;
  auto base = [&] {
    XELCrypt c;
    fresh += 0.001L;
    c.SetSeed(fresh);
    benchmark::DoNotOptimize(c.Next(0));
  };
  for (auto _ : state) ours();
  double b = Seconds(5, base), m = Seconds(5, ours);
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_SharedTable)->Unit(benchmark::kMicrosecond);

}  // namespace
