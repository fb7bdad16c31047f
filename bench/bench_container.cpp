// The book container against raw bzip2 on the same 10 MB of text, in the
// same run: writing a stream (compress, scramble, digest, write, commit) and
// reading it back sequentially and at random positions. The counter `ratio`
// is the container's time divided by one-shot BZ2_bzBuffToBuffCompress /
// BZ2_bzBuffToBuffDecompress of the same data (block size = the level).
// Arguments: level (1 or 9), secured (1: a book's security, 0: none).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_Compress.h"

namespace {

// Writes a generated text into a container file and times the container's work on it against bzip2
// calls on the same text. Each benchmark sums its own time over the iterations, repeats the
// baseline equally often, and divides the two sums. The file is left in place while a benchmark
// runs and is removed at its end.
constexpr std::size_t kSize = 10u << 20;

// Built on the first call and then shared by reference. The fixed seed gives the same text in
// every run, and the inner loop may stop in the middle of a word, so the size is exactly kSize.
const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    static const char* words[] = {"the ",    "book ",  "reader ", "turns ", "a ",    "page ",  "slowly, ",
                                  "and\r\n", "while ", "night ",  "falls ", "over ", "quiet ", "streets. "};
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    std::mt19937 rng(42);
    while (out.size() < kSize)
      for (const char* w = words[rng() % 14]; *w != 0 && out.size() < kSize; ++w)
        out.push_back(static_cast<std::uint8_t>(*w));
    return out;
  }();
  return data;
}

// Prefers shared memory when it is writable, which keeps disk speed out of the figures. The
// process id separates concurrent runs; within one process the name stays the same, so each write
// replaces the previous file.
std::string Path() {
  return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/bench_container_" +
         std::to_string(getpid()) + ".qlb";
}

// CPU time of this thread: the machine is shared, and wall time would
// measure the neighbours.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double Seconds(F&& work) {
  double start = Now();
  work();
  return Now() - start;
}

// The pointer stays null for unsecured runs. Callers pass the same value for the container and for
// the stream inside it, on writing and on reading alike.
struct Book {
  XELContainer c;
  XELContainerSecurity* security = nullptr;
  explicit Book(bool secured) {
    if (secured)
      security =
          c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
  }
};

void WriteBook(int level, bool secured) {
  Book b(secured);
  std::string path = Path();
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  // The count of 16 covers the characters of the literal without its terminating zero.
  win::Files().Write(h, "XELContainer 1.0", 16);
  b.c.Create(h, u"", 16u << 20, b.security, static_cast<std::uint8_t>(level), 16, 8,
             XELKeys::Seed(XELKeyId::ContainerDigest));
  XELContainerOpenedFile* f = b.c.CreateFile(u"Text", u"", static_cast<std::uint8_t>(level), b.security);
  const auto& data = Data();
  // Feeds the text in order, 64 KB at a time: 10,485,760 bytes make exactly 160 writes. The
  // minimum matters only if kSize stops being a multiple of 65,536.
  for (std::size_t pos = 0; pos < data.size(); pos += 65536)
    f->Write(data.data() + pos, static_cast<std::int32_t>(std::min<std::size_t>(65536, data.size() - pos)),
             static_cast<std::int64_t>(pos));
  b.c.CloseFile(f);
  b.c.Close();
}

std::vector<std::uint8_t> RawCompress(const std::uint8_t* data, std::size_t size, int level) {
  // bzip2 can enlarge data it cannot pack, by up to 1% plus 600 bytes, so the buffer leaves more
  // than that: for the whole text 163,840 + 700 spare bytes. The length goes in as the capacity
  // and comes back as the packed size, to which the buffer is then cut.
  std::vector<std::uint8_t> out(size + size / 64 + 700);
  unsigned int length = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                           const_cast<char*>(reinterpret_cast<const char*>(data)), static_cast<unsigned int>(size),
                           level, 0, 30);
  out.resize(length);
  return out;
}

// The caller sizes the output to the unpacked length beforehand, since its size is passed as the
// capacity. Reusing one buffer keeps allocation out of the baseline's time.
void RawDecompress(const std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>& out) {
  unsigned int length = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                             const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                             static_cast<unsigned int>(packed.size()), 0, 0);
}

// Keeps the pair tables alive between iterations, as a running program does.
struct Keys {
  XELCrypt digest = XELKeys::Crypt(XELKeyId::ContainerDigest);
  XELCrypt book;
  Keys() { book.SetSeedArray(XELKeys::BookKeyTable()); }
};

void BM_ContainerWrite(benchmark::State& state) {
  // Being static, it is built on the first entry, before any timing, and serves all four argument
  // sets.
  static Keys keys;
  const int level = static_cast<int>(state.range(0));
  const bool secured = state.range(1) != 0;
  double ours = 0;
  for (auto _ : state) ours += Seconds([&] { WriteBook(level, secured); });
  double base = 0;
  // As many baseline rounds as measured iterations, so the ratio of the two sums is also the ratio
  // of the averages.
  for (std::int64_t i = 0; i < state.iterations(); ++i)
    base += Seconds([&] { benchmark::DoNotOptimize(RawCompress(Data().data(), Data().size(), level)); });
  state.counters["ratio"] = ours / base;
  unlink(Path().c_str());
}
BENCHMARK(BM_ContainerWrite)
    ->Args({1, 1})
    ->Args({9, 1})
    ->Args({1, 0})
    ->Args({9, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ContainerReadSequential(benchmark::State& state) {
  static Keys keys;
  const int level = static_cast<int>(state.range(0));
  const bool secured = state.range(1) != 0;
  // Written once, outside the clock; the iterations only read it.
  WriteBook(level, secured);
  std::vector<std::uint8_t> buffer(65536);
  double ours = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      // The container is opened, read and destroyed inside the timed work, so the cost of opening
      // counts here, unlike in the random reads.
      Book b(secured);
      std::string path = Path();
      win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
      b.c.Open(h, u"", 16u << 20, b.security, 8, XELKeys::Seed(XELKeyId::ContainerDigest), true);
      XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.security);
      for (std::size_t pos = 0; pos < kSize; pos += buffer.size())
        f->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), static_cast<std::int64_t>(pos));
      b.c.CloseFile(f);
    });
  }
  // Packed once and untimed, so the baseline measures decompression alone.
  std::vector<std::uint8_t> packed = RawCompress(Data().data(), Data().size(), level);
  std::vector<std::uint8_t> out(kSize);
  double base = 0;
  for (std::int64_t i = 0; i < state.iterations(); ++i) base += Seconds([&] { RawDecompress(packed, out); });
  state.counters["ratio"] = ours / base;
  unlink(Path().c_str());
}
BENCHMARK(BM_ContainerReadSequential)
    ->Args({1, 1})
    ->Args({9, 1})
    ->Args({1, 0})
    ->Args({9, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// 4 KB reads at 40 random positions with a cache of one cluster: each read
// decompresses its cluster. The baseline decompresses one cluster's worth
// of the same text as often.
void BM_ContainerReadRandom(benchmark::State& state) {
  static Keys keys;
  const int level = static_cast<int>(state.range(0));
  const bool secured = state.range(1) != 0;
  // Matches bzip2's block size for the level: 100,000 bytes at level 1 and 900,000 at level 9. The
  // value serves both as the cache size given to Open and as the amount of text the baseline
  // unpacks.
  const std::uint32_t cluster = static_cast<std::uint32_t>(level) * 100000;
  WriteBook(level, secured);
  std::vector<std::uint8_t> buffer(4096);
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> positions(40);
  // The modulus keeps every read inside the text: the highest position is kSize - 4097, whose 4096
  // bytes end just before the last one. The positions are drawn once, so all iterations read the
  // same places.
  for (auto& p : positions) p = static_cast<std::int64_t>(rng() % (kSize - 4096));
  double ours = 0;
  for (auto _ : state) {
    // A new container for each iteration, so that no cluster cached by the previous one is reused.
    // Opening and closing stay outside the clock, which covers just the 40 reads.
    Book b(secured);
    std::string path = Path();
    win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
    b.c.Open(h, u"", cluster, b.security, 8, XELKeys::Seed(XELKeyId::ContainerDigest), true);
    XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.security);
    ours += Seconds([&] {
      for (std::int64_t p : positions) f->Read(buffer.data(), 4096, p);
    });
    b.c.CloseFile(f);
  }
  // Packs only the first cluster's worth of text. The baseline unpacks it once per position, so at
  // level 9 an iteration produces 40 x 900,000 = 36,000,000 bytes.
  std::vector<std::uint8_t> packed = RawCompress(Data().data(), cluster, level);
  std::vector<std::uint8_t> out(cluster);
  double base = 0;
  for (std::int64_t i = 0; i < state.iterations(); ++i)
    base += Seconds([&] {
      for (std::size_t k = 0; k < positions.size(); ++k) RawDecompress(packed, out);
    });
  state.counters["ratio"] = ours / base;
  unlink(Path().c_str());
}
BENCHMARK(BM_ContainerReadRandom)
    ->Args({1, 1})
    ->Args({9, 1})
    ->Args({1, 0})
    ->Args({9, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
