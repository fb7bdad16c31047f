// The container's worker pool, in wall time (the pool's point is the
// cores; the machine may be shared, so read the figures with its load).
// - BM_WriteStreamWorkers: a 50 MB stream at level 9 written with 1, 2 and
//   4 workers; `speedupN` is the time with one worker divided by the time
//   with N (the goal is at least 0.7 x N); `coresN` is the process's CPU
//   time divided by the wall time with N workers: the cores the machine
//   really gave it (on a shared machine, fewer than N).
// - BM_ReadWholeText: a book's 5 M-character text (UTF-16, level 9) read
//   whole, cluster by cluster as the re-save reads it (announcing the read
//   through first, as the re-save does), against writing the
//   same bytes to a file; `ratio` with the machine's workers, `ratioN` with
//   N workers; `cores` as above for the read with the machine's workers.
//   The book keys are pinned first, as the program does before it opens
//   any book (a read does not build the key tables); each figure is the
//   median of a few reads and the baseline the median of a few writes.
// - BM_DecodeCluster: one 900,000-byte cluster of that text (level 9)
//   decoded by the container's own block decoder and by libbz2, turn about;
//   `speedup` is libbz2's time divided by ours, on one thread and with
//   `threads` clusters decoded at once (`speedupN`: the walk through the
//   inverse transform is memory-bound, and the cores share the memory).
//   Each time is the fastest of a few, which a shared machine disturbs least.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "XELKeys.h"
#include "XEL_BlockDecoder.h"
#include "XEL_BookObject.h"
#include "XEL_Compress.h"
#include "bench_compare.h"
#include "win_text.h"

namespace {

std::string Folder() {
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string Path(const char* name) {
  return Folder() + "/bench_pool_" + name + "_" + std::to_string(getpid()) + ".qlb";
}

// Text of the licence repeated (a real text, not a word salad that bzip2
// finds unusually hard or easy).
std::vector<std::uint8_t> Text(std::size_t size) {
  std::string one;
  if (std::FILE* f = std::fopen(XEL_SOURCE_DIR "/tests/fixtures/text/gpl-3.txt", "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) one.append(buffer, n);
    std::fclose(f);
  }
  if (one.empty()) one = "The quick brown fox jumps over the lazy dog.\n\n";
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // Numbered copies, so that the repetition is not one bzip2 block's worth.
  for (int copy = 0; out.size() < size; ++copy) {
    std::string piece = "Copy " + std::to_string(copy) + "\n" + one;
    for (char c : piece) {
      if (out.size() == size) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

struct Book {
  XELContainer c;
  XELContainerSecurity* s = nullptr;
  Book() {
    s = c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
  }
};

void WriteBook(const std::string& path, const std::vector<std::uint8_t>& data, std::uint32_t workers) {
  XELContainer::SetDefaultWorkers(workers);
  Book b;
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  win::Files().Write(h, "XELContainer 1.0", 16);
  b.c.Create(h, win::Utf8ToUtf16(path), 16u << 20, b.s, 9, 16, 8, XELKeys::Seed(XELKeyId::ContainerDigest));
  XELContainerOpenedFile* f = b.c.CreateFile(u"Text", u"", 9, b.s);
  for (std::size_t at = 0; at < data.size(); at += 65536) {
    auto n = static_cast<std::int32_t>(std::min<std::size_t>(65536, data.size() - at));
    f->Write(data.data() + at, n, static_cast<std::int64_t>(at));
  }
  b.c.CloseFile(f);
  b.c.Close();
  XELContainer::SetDefaultWorkers(0);
}

void ReadBook(const std::string& path, std::vector<std::uint8_t>& out, std::uint32_t workers) {
  XELContainer::SetDefaultWorkers(workers);
  Book b;
  win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  b.c.Open(h, win::Utf8ToUtf16(path), 16u << 20, b.s, 8, XELKeys::Seed(XELKeyId::ContainerDigest), true);
  XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.s);
  const std::uint64_t size = f->File()->Size();
  const std::uint32_t chunk = f->File()->ClusterSize();
  out.resize(size);
  f->ExpectReadThrough();
  for (std::uint64_t at = 0; at < size; at += chunk) {
    auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(chunk, size - at));
    f->Read(out.data() + at, n, static_cast<std::int64_t>(at));
  }
  b.c.CloseFile(f);
  b.c.Close();
  XELContainer::SetDefaultWorkers(0);
}

void BM_WriteStreamWorkers(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Text(50u << 20);
  const std::string path = Path("write");
  double one = 0;
  for (auto _ : state) one = bench::Seconds(1, [&] { WriteBook(path, data, 1); });
  for (std::uint32_t n : {2u, 4u}) {
    const std::clock_t cpu = std::clock();
    const double t = bench::Seconds(1, [&] { WriteBook(path, data, n); });
    const double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    state.counters["speedup" + std::to_string(n)] = t > 0 ? one / t : 0;
    state.counters["cores" + std::to_string(n)] = t > 0 ? used / t : 0;
  }
  state.counters["machine_cores"] = std::thread::hardware_concurrency();
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteStreamWorkers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ReadWholeText(benchmark::State& state) {
  XELPinBookKeys();
  // 5 M characters as the book stores them: UTF-16, little-endian.
  const std::vector<std::uint8_t> text = Text(5000000);
  std::vector<std::uint8_t> utf16(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) utf16[2 * i] = text[i];
  const std::string path = Path("read");
  WriteBook(path, utf16, 0);
  std::vector<std::uint8_t> back;
  const std::string plain = Folder() + "/bench_pool_plain_" + std::to_string(getpid()) + ".bin";
  const auto writeFile = [&] {
    if (std::FILE* f = std::fopen(plain.c_str(), "wb")) {
      std::fwrite(utf16.data(), 1, utf16.size(), f);
      std::fclose(f);
    }
  };
  constexpr int kRuns = 5;
  // The reads and the writes alternate, so that both see the same load.
  const auto measure = [&](std::uint32_t workers, double& read, double& base) {
    std::vector<double> reads, writes;
    for (int i = 0; i < kRuns; ++i) {
      reads.push_back(bench::Seconds(1, [&] { ReadBook(path, back, workers); }));
      writes.push_back(bench::Seconds(1, writeFile));
    }
    read = Median(reads);
    base = Median(writes);
  };
  double ours = 0, base = 0;
  const std::clock_t cpu = std::clock();
  for (auto _ : state) measure(0, ours, base);
  const double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  state.counters["cores"] = ours > 0 ? used / (ours * kRuns) : 0;
  if (back != utf16) state.SkipWithError("the text read back differs");
  state.counters["ratio"] = base > 0 ? ours / base : 0;
  for (std::uint32_t n : {1u, 2u, 4u}) {
    double read = 0, b = 0;
    measure(n, read, b);
    state.counters["ratio" + std::to_string(n)] = b > 0 ? read / b : 0;
    if (n == 1) state.counters["one_ms"] = read * 1000;
  }
  state.counters["workers"] = XELContainer::DefaultWorkers();
  state.counters["base_ms"] = base * 1000;
  state.counters["read_ms"] = ours * 1000;
  std::remove(path.c_str());
  std::remove(plain.c_str());
}
BENCHMARK(BM_ReadWholeText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeCluster(benchmark::State& state) {
  const std::vector<std::uint8_t> text = Text(450000);
  std::vector<std::uint8_t> cluster(900000);
  for (std::size_t i = 0; i < text.size(); ++i) cluster[2 * i] = text[i];
  unsigned int packedLength = 1000000;
  std::vector<char> packed(packedLength);
  BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, reinterpret_cast<char*>(cluster.data()), 900000, 9, 0, 30);
  const auto* payload = reinterpret_cast<const std::uint8_t*>(packed.data());
  const auto decode = [&](bool ours, std::vector<std::uint8_t>& out) {
    out.resize(cluster.size());
    if (ours) return XELBlockDecoder::Decode(payload, packedLength, out.data(), out.size());
    unsigned int length = static_cast<unsigned int>(out.size());
    return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length, packed.data(), packedLength, 0,
                                      0) == BZ_OK;
  };
  // `threads` decodes at once, each of its own copy; the time of the slowest.
  const auto fastest = [&](bool ours, unsigned threads) {
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
      std::vector<std::vector<std::uint8_t>> outs(threads);
      const double t = bench::Seconds(1, [&] {
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&, i] { decode(ours, outs[i]); });
        decode(ours, outs[0]);
        for (auto& th : pool) th.join();
      });
      for (const auto& out : outs)
        if (out != cluster) state.SkipWithError("a cluster decoded wrong");
      best = std::min(best, t);
    }
    return best;
  };
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  double ours = 0, library = 0;
  for (auto _ : state) {
    library = fastest(false, 1);
    ours = fastest(true, 1);
  }
  state.counters["ours_ms"] = ours * 1000;
  state.counters["lib_ms"] = library * 1000;
  state.counters["speedup"] = ours > 0 ? library / ours : 0;
  const double libraryN = fastest(false, cores);
  const double oursN = fastest(true, cores);
  state.counters["threads"] = cores;
  state.counters["speedupN"] = oursN > 0 ? libraryN / oursN : 0;
  state.counters["oursN_ms"] = oursN * 1000;
}
BENCHMARK(BM_DecodeCluster)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
