// The cached file against plain read/write calls on the same file in the
// same run. The counter `ratio` is our time divided by the baseline's (below
// 1: faster). Blocks of 4 KiB over a 16 MiB file; the cache has 4 clusters
// of 64 KiB, as the readers of archives and documents use it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "XEL_Files.h"
#include "platform/win/win_folders.h"

namespace {

constexpr std::int64_t kFileSize = 16 << 20;
constexpr std::int32_t kBlock = 4096;
constexpr std::int32_t kRandomBlocks = 2048;

struct Fixture {
  win::TempFolder tmp{"xel-bench-files"};
  std::string path = tmp.Path() + "/data.bin";
  std::vector<std::int64_t> nearOffsets;  // within 192 KiB: the cache holds them
  std::vector<std::int64_t> wideOffsets;  // over the whole file: mostly misses
  Fixture() {
    std::vector<char> chunk(1 << 20, 'x');
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::int64_t done = 0; done < kFileSize; done += static_cast<std::int64_t>(chunk.size())) {
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    }
    ::close(fd);
    std::mt19937_64 rng(42);
    // A reader that jumps about in one member of an archive, and one that
    // jumps over the whole file.
    for (int i = 0; i < kRandomBlocks; ++i) {
      nearOffsets.push_back(static_cast<std::int64_t>(rng() % ((192 << 10) - kBlock)));
      wideOffsets.push_back(static_cast<std::int64_t>(rng() % (kFileSize - kBlock)));
    }
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

template <class Work>
double Seconds(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReadSequentialOurs(std::vector<char>& buf) {
  XELFile f;
  f.Open(win::Files().Open(F().path, win::FileAccess::Read, win::FileDisposition::OpenExisting), 16, 4);
  for (std::int64_t at = 0; at < kFileSize; at += kBlock) f.Read(buf.data(), kBlock, at);
  f.Close();
}

void ReadSequentialPlain(std::vector<char>& buf) {
  int fd = ::open(F().path.c_str(), O_RDONLY);
  for (std::int64_t at = 0; at < kFileSize; at += kBlock) {
    ::lseek(fd, at, SEEK_SET);
    benchmark::DoNotOptimize(::read(fd, buf.data(), kBlock));
  }
  ::close(fd);
}

template <std::vector<std::int64_t> Fixture::*Offsets>
void ReadRandomOurs(std::vector<char>& buf) {
  XELFile f;
  f.Open(win::Files().Open(F().path, win::FileAccess::Read, win::FileDisposition::OpenExisting), 16, 4);
  for (std::int64_t at : F().*Offsets) f.Read(buf.data(), kBlock, at);
  f.Close();
}

template <std::vector<std::int64_t> Fixture::*Offsets>
void ReadRandomPlain(std::vector<char>& buf) {
  int fd = ::open(F().path.c_str(), O_RDONLY);
  for (std::int64_t at : F().*Offsets) benchmark::DoNotOptimize(::pread(fd, buf.data(), kBlock, at));
  ::close(fd);
}

// Writes go through the cache and reach the disk at the close, which syncs;
// the baseline syncs once at its end too.
void WriteSequentialOurs(std::vector<char>& buf) {
  XELFile f;
  f.Open(win::Files().Open(F().path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting), 16, 4);
  for (std::int64_t at = 0; at < kFileSize; at += kBlock) f.Write(buf.data(), kBlock, at);
  f.Close();
}

void WriteSequentialPlain(std::vector<char>& buf) {
  int fd = ::open(F().path.c_str(), O_WRONLY);
  for (std::int64_t at = 0; at < kFileSize; at += kBlock)
    benchmark::DoNotOptimize(::pwrite(fd, buf.data(), kBlock, at));
  ::fsync(fd);
  ::close(fd);
}

void WriteRandomOurs(std::vector<char>& buf) {
  XELFile f;
  f.Open(win::Files().Open(F().path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting), 16, 4);
  for (std::int64_t at : F().nearOffsets) f.Write(buf.data(), kBlock, at);
  f.Close();
}

void WriteRandomPlain(std::vector<char>& buf) {
  int fd = ::open(F().path.c_str(), O_WRONLY);
  for (std::int64_t at : F().nearOffsets) benchmark::DoNotOptimize(::pwrite(fd, buf.data(), kBlock, at));
  ::fsync(fd);
  ::close(fd);
}

template <void (*Ours)(std::vector<char>&), void (*Plain)(std::vector<char>&)>
void Compare(benchmark::State& state) {
  std::vector<char> buf(kBlock, 'y');
  for (auto _ : state) Ours(buf);
  // The best of five of each: the machine is shared.
  double base = 1e300, mine = 1e300;
  for (int i = 0; i < 5; ++i) {
    base = std::min(base, Seconds([&] { Plain(buf); }));
    mine = std::min(mine, Seconds([&] { Ours(buf); }));
  }
  state.counters["ratio"] = base > 0 ? mine / base : 0;
}

BENCHMARK(Compare<ReadSequentialOurs, ReadSequentialPlain>)
    ->Name("BM_FileReadSequential")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Compare<ReadRandomOurs<&Fixture::nearOffsets>, ReadRandomPlain<&Fixture::nearOffsets>>)
    ->Name("BM_FileReadRandomNear")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Compare<ReadRandomOurs<&Fixture::wideOffsets>, ReadRandomPlain<&Fixture::wideOffsets>>)
    ->Name("BM_FileReadRandomWide")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Compare<WriteSequentialOurs, WriteSequentialPlain>)
    ->Name("BM_FileWriteSequential")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Compare<WriteRandomOurs, WriteRandomPlain>)->Name("BM_FileWriteRandomNear")->Unit(benchmark::kMillisecond);

}  // namespace
