// Extracting every member of a deflated ZIP archive of about 50 MB, made at
// the start of the run (never committed), against zlib's own inflate loop
// over the same members and against unzip on the same file. The counters
// `ratio` (against the zlib loop) and `ratio_unzip` are our time divided by
// the baseline's: below 1 is faster. A round takes a few hundred ms, so the
// benchmark loop runs once and the figures come from the rounds after it.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_compare.h"
#include "formats/XEL_ZIP.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

constexpr int kMembers = 36;
constexpr std::size_t kMemberSize = 3 << 20;

struct MemberInfo {
  std::uint64_t offset;  // of the deflated data
  std::uint32_t packed, unpacked, crc;
};

void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Text-like content: words of a generated vocabulary in a random order,
// which deflates to a little under half its size.
std::string MakeContent(std::uint64_t seed) {
  static const std::vector<std::string> vocabulary = [] {
    std::vector<std::string> words;
    std::uint64_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      std::string w;
      for (int n = 2 + static_cast<int>((x >> 33) % 9); n > 0; --n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        w += static_cast<char>('a' + (x >> 59) % 26);
      }
      words.push_back(w);
    }
    return words;
  }();
  std::string text;
  text.reserve(kMemberSize + 16);
  std::uint64_t x = seed * 2654435761ULL + 1;
  while (text.size() < kMemberSize) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    text += vocabulary[(x >> 40) % vocabulary.size()];
    text += (x >> 20) % 13 == 0 ? ".\n" : " ";
  }
  text.resize(kMemberSize);
  return text;
}

struct Archive {
  win::TempFolder folder{"xel-bench-zip"};
  std::string path;
  std::vector<MemberInfo> members;
  std::uint64_t unpackedTotal = 0;

  Archive() {
    path = folder.Path() + "/bench.zip";
    std::ofstream out(path, std::ios::binary);
    std::string directory;
    std::uint64_t at = 0;
    for (int i = 0; i < kMembers; ++i) {
      const std::string text = MakeContent(static_cast<std::uint64_t>(i));
      std::string packed(compressBound(text.size()), '\0');
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      z.avail_in = static_cast<uInt>(text.size());
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, Z_FINISH);
      packed.resize(z.total_out);
      deflateEnd(&z);
      const std::string name = "member" + std::to_string(i) + ".txt";
      const auto crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
      std::string header;
      Put32(header, 0x04034B50);
      Put16(header, 20);
      Put16(header, 0);
      Put16(header, 8);
      Put32(header, 0);
      Put32(header, crc);
      Put32(header, static_cast<std::uint32_t>(packed.size()));
      Put32(header, static_cast<std::uint32_t>(text.size()));
      Put16(header, static_cast<std::uint32_t>(name.size()));
      Put16(header, 0);
      header += name;
      std::string central;
      Put32(central, 0x02014B50);
      Put16(central, 20);
      central += header.substr(4, 26);  // version needed ... name length, extra length
      Put16(central, 0);                // comment
      Put16(central, 0);                // disk
      Put16(central, 0);                // internal attributes
      Put32(central, 0);                // external attributes
      Put32(central, static_cast<std::uint32_t>(at));
      central += name;
      directory += central;
      members.push_back({at + header.size(), static_cast<std::uint32_t>(packed.size()),
                         static_cast<std::uint32_t>(text.size()), crc});
      unpackedTotal += text.size();
      out << header << packed;
      at += header.size() + packed.size();
    }
    std::string end;
    Put32(end, 0x06054B50);
    Put32(end, 0);
    Put16(end, kMembers);
    Put16(end, kMembers);
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, static_cast<std::uint32_t>(at));
    Put16(end, 0);
    out << directory << end;
  }
};

Archive& TheArchive() {
  static Archive archive;
  return archive;
}

XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}

void OursToMemory(const Archive& a) {
  XELZIP zip;
  if (!zip.Open(W(a.path), {})) std::abort();
  std::int64_t size = 0;
  int count = 0;
  while (!zip.GetEntry(size).IsEmpty()) {
    XELMem buffer;
    if (!zip.ExtractToMemory(buffer)) std::abort();
    benchmark::DoNotOptimize(buffer.Data());
    ++count;
  }
  if (count != kMembers) std::abort();
}

// What a program that knows the member offsets does with zlib alone: read
// the packed bytes, inflate them in one call into a buffer of the right
// size, check the CRC-32.
void ZlibLoop(const Archive& a) {
  std::FILE* f = std::fopen(a.path.c_str(), "rb");
  std::vector<unsigned char> in, out;
  for (const MemberInfo& m : a.members) {
    in.resize(m.packed);
    out.resize(m.unpacked);
    std::fseek(f, static_cast<long>(m.offset), SEEK_SET);
    if (std::fread(in.data(), 1, m.packed, f) != m.packed) std::abort();
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = in.data();
    z.avail_in = m.packed;
    z.next_out = out.data();
    z.avail_out = m.unpacked;
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&z);
    if (crc32(0, out.data(), m.unpacked) != m.crc) std::abort();
  }
  std::fclose(f);
}

template <class F>
double Seconds(F&& work) {
  return bench::Seconds(1, std::forward<F>(work));
}

double UnzipSeconds(const std::string& command) {
  int rc = 0;
  double s = Seconds([&] { rc = std::system(command.c_str()); });
  return rc == 0 ? s : 0;
}

// The machine is shared: each figure is the best of five rounds, ours and
// the baselines taking turns.
constexpr int kRounds = 5;

void BM_ZipExtractAllToMemory(benchmark::State& state) {
  Archive& a = TheArchive();
  for (auto _ : state) OursToMemory(a);
  double ours = 1e300, zlib = 1e300, unzip = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    ours = std::min(ours, Seconds([&] { OursToMemory(a); }));
    zlib = std::min(zlib, Seconds([&] { ZlibLoop(a); }));
    unzip = std::min(unzip, UnzipSeconds("unzip -p '" + a.path + "' > /dev/null 2>&1"));
  }
  state.counters["ratio"] = zlib > 0 ? ours / zlib : 0;
  state.counters["ratio_unzip"] = unzip > 0 ? ours / unzip : 0;
  state.counters["archive_MB"] = static_cast<double>(std::filesystem::file_size(a.path)) / 1e6;
  state.counters["MB_per_s"] = static_cast<double>(a.unpackedTotal) / 1e6 / ours;
}
BENCHMARK(BM_ZipExtractAllToMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Extraction into files of a folder: the import's path, which also closes
// (and syncs) every output file; the baseline is unzip writing the same files.
void BM_ZipExtractAllToFiles(benchmark::State& state) {
  Archive& a = TheArchive();
  const std::string ours = a.folder.Path() + "/ours";
  const std::string theirs = a.folder.Path() + "/unzip";
  auto extract = [&] {
    XELZIP zip;
    if (!zip.Open(W(a.path), W(ours))) std::abort();
    std::int64_t size = 0;
    while (!zip.GetEntry(size).IsEmpty())
      if (zip.ExtractEntry().IsEmpty()) std::abort();
  };
  double mine = 1e300, unzip = 1e300;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      std::filesystem::remove_all(ours);
      std::filesystem::remove_all(theirs);
      std::filesystem::create_directories(ours);
      mine = std::min(mine, Seconds(extract));
      unzip = std::min(unzip, UnzipSeconds("unzip -q -o '" + a.path + "' -d '" + theirs + "' > /dev/null 2>&1"));
    }
  }
  state.counters["ratio_unzip"] = unzip > 0 ? mine / unzip : 0;
  std::filesystem::remove_all(ours);
  std::filesystem::remove_all(theirs);
}
BENCHMARK(BM_ZipExtractAllToFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
