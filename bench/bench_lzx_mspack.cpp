// LZX decoding of a help file's compressed section (tests/fixtures/chm,
// about 170 KiB in 6 frames of 32 KiB): our decoder over the frames of the
// reset table (read into memory once), against libmspack opening the same
// file and extracting every file of the section (to /dev/null) in offset
// order, which decodes the section once. `ratio` is our time over libmspack's (below
// 1: faster); `speed` is its inverse, the MB/s ratio.
#include <benchmark/benchmark.h>
#include <mspack.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "formats/xel_chm.h"
#include "formats/xel_lzx.h"

namespace {

const std::string kFixture = std::string(XEL_SOURCE_DIR) + "/tests/fixtures/chm/with_windows.chm";

// libmspack wants the second header GUID where chmcmd repeats the first.
std::string MspackCopy() {
  std::ifstream in(kFixture, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() > 0x28 && bytes[0x28] == 0x10) bytes[0x28] = 0x11;
  const std::string path = "/tmp/xel-bench-lzx.chm";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

using Frame = std::vector<std::uint8_t>;

// The compressed frames of the fixture's section, through its reset table.
std::vector<Frame> Frames() {
  XEL_CHM chm;
  if (chm.Open(XELWideString::FromAnsiString(kFixture)) != 0) return {};
  XEL_CHM_File* table = chm.FindFile(XELWideString::FromWChars(
      u"::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable"));
  XEL_CHM_File* content = chm.FindFile(XELWideString::FromWChars(u"::DataSpace/Storage/MSCompressed/Content"));
  if (table == nullptr || content == nullptr) return {};
  std::vector<std::uint8_t> t(table->length), c(content->length);
  chm.ReadFile(table, t.data(), static_cast<std::int64_t>(t.size()), 0);
  chm.ReadFile(content, c.data(), static_cast<std::int64_t>(c.size()), 0);
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | t[at + i];
    return v;
  };
  const std::size_t entries = le(4, 4), header = le(12, 4), compressed = le(24, 8);
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t from = le(header + 8 * i, 8);
    const std::size_t to = i + 1 < entries ? le(header + 8 * (i + 1), 8) : compressed;
    if (to > from && to <= c.size())
      frames.emplace_back(c.begin() + static_cast<long>(from), c.begin() + static_cast<long>(to));
  }
  return frames;
}

void BM_LzxHelpSection(benchmark::State& state) {
  const std::string copy = MspackCopy();
  const std::vector<Frame> frames = Frames();
  if (frames.empty()) {
    state.SkipWithError("fixture not readable");
    return;
  }
  std::vector<std::uint8_t> out(XELLZX::kFrameSize);
  const std::int64_t bytes = static_cast<std::int64_t>(frames.size()) * XELLZX::kFrameSize;
  XELLZX lzx;
  auto ours = [&] {
    lzx.Init(16);
    for (const Frame& f : frames)
      if (lzx.Decompress(f.data(), out.data(), XELLZX::kFrameSize, static_cast<int>(f.size()))) break;
    benchmark::DoNotOptimize(out.data());
  };
  auto mspack = [&] {
    mschm_decompressor* chmd = mspack_create_chm_decompressor(nullptr);
    if (mschmd_header* chm = chmd->open(chmd, copy.c_str())) {
      std::vector<mschmd_file*> files;
      for (mschmd_file* f = chm->files; f != nullptr; f = f->next)
        if (f->section->id == 1 && f->length > 0) files.push_back(f);
      std::stable_sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
      for (mschmd_file* f : files) chmd->extract(chmd, f, "/dev/null");
      chmd->close(chmd, chm);
    }
    mspack_destroy_chm_decompressor(chmd);
  };
  bench::Compare(state, ours, mspack, 200);
  state.counters["speed"] = state.counters["ratio"] > 0 ? 1.0 / state.counters["ratio"] : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_LzxHelpSection)->Unit(benchmark::kMillisecond);

}  // namespace
