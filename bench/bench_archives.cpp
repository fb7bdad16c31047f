// Decoding speed of the ARJ, LZH and HA readers. A text of 4 MB (pieces of
// the GPL text of the test fixtures) is packed at the start of the run (never
// committed): with arj (-m1 and -m4) and jlha (-lh5-, level 0) when they are
// installed, and with the test encoder for HA's two methods.
//
// Counters: `speed_vs_tool` is the tool's time to extract the same archive
// to a file (arj e, lha x), run as a process in the same run, divided by
// ours (above 1: we are faster; the goal is 0.5 or more). For HA, `MBps` is
// our decoding rate and `speed_vs_bzip2` our rate divided by bzip2's
// decompression of the same text in memory.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../tests/formats/ha_encoder.h"
#include "bench_compare.h"
#include "formats/xel_arj.h"
#include "formats/xel_ha.h"
#include "formats/xel_lzh.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::size_t kTextSize = 4 << 20;

// The GPL text of the test fixtures spliced into a book of 4 MB.
std::string MakeText() {
  std::ifstream in(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/arj/expected/chapter.txt", std::ios::binary);
  const std::string chapter((std::istreambuf_iterator<char>(in)), {});
  return hatest::SplicedText(chapter.size() > 64 ? chapter : std::string(4096, 'x'), kTextSize);
}

bool Have(const std::string& probe) {
  return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}
XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}

struct Setup {
  win::TempFolder folder{"xel-bench-archives"};
  std::string text = MakeText();
  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  Setup() {
    std::ofstream(Path("book.txt"), std::ios::binary) << text;
    std::filesystem::create_directories(Path("ours"));
    std::filesystem::create_directories(Path("tool"));
  }
};
Setup& Shared() {
  static Setup setup;
  return setup;
}

// Ours: the archive's only member extracted into a file; the tool: the
// same archive extracted by the command in its own folder.
template <class Reader>
void CompareWithTool(benchmark::State& state, const std::string& archive, const std::string& command) {
  Setup& s = Shared();
  auto ours = [&] {
    std::filesystem::remove(s.Path("ours/book.txt"));
    Reader reader;
    reader.Open(W(archive), W(s.Path("ours")));
    std::int64_t size = 0;
    reader.GetEntry(size);
    benchmark::DoNotOptimize(reader.ExtractEntry());
  };
  auto tool = [&] {
    std::filesystem::remove(s.Path("tool/book.txt"));
    benchmark::DoNotOptimize(std::system(("cd '" + s.Path("tool") + "' && " + command + " >/dev/null 2>&1").c_str()));
  };
  ours();
  if (std::filesystem::file_size(s.Path("ours/book.txt")) != s.text.size()) {
    state.SkipWithError("our extraction failed");
    return;
  }
  for (auto _ : state) ours();
  constexpr int kRounds = 5;
  const double base = bench::Seconds(kRounds, tool);
  const double mine = bench::Seconds(kRounds, ours);
  state.counters["speed_vs_tool"] = mine > 0 ? base / mine : 0;
  state.counters["MBps"] = mine > 0 ? kRounds * s.text.size() / mine / 1e6 : 0;
}

void BM_ArjMethod(benchmark::State& state) {
  if (!Have("arj")) {
    state.SkipWithError("arj is not installed");
    return;
  }
  Setup& s = Shared();
  const std::string method = std::to_string(state.range(0));
  const std::string archive = s.Path("m" + method + ".arj");
  if (!std::filesystem::exists(archive))
    std::system(("cd '" + s.folder.Path() + "' && arj a -m" + method + " -y '" + archive + "' book.txt >/dev/null 2>&1")
                    .c_str());
  CompareWithTool<XELArj>(state, archive, "arj e -y '" + archive + "'");
}
BENCHMARK(BM_ArjMethod)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LzhLh5(benchmark::State& state) {
  if (!Have("command -v jlha") || !Have("command -v lha")) {
    state.SkipWithError("jlha or lha is not installed");
    return;
  }
  Setup& s = Shared();
  const std::string archive = s.Path("book.lzh");
  if (!std::filesystem::exists(archive))
    std::system(("cd '" + s.folder.Path() + "' && jlha c0o5 '" + archive + "' book.txt >/dev/null 2>&1").c_str());
  CompareWithTool<XELLZH>(state, archive, "lha xqf '" + archive + "'");
}
BENCHMARK(BM_LzhLh5)->Iterations(3)->Unit(benchmark::kMillisecond);

struct NullSink : XELByteSink {
  std::uint64_t total = 0;
  void Put(const std::uint8_t*, std::uint32_t count) override { total += count; }
};

template <class Decoder>
void HaMethod(benchmark::State& state, const std::string& stream) {
  Setup& s = Shared();
  auto decoder = std::make_unique<Decoder>();
  auto ours = [&] {
    NullSink sink;
    XELMemorySource source(reinterpret_cast<const std::uint8_t*>(stream.data()),
                           static_cast<std::uint32_t>(stream.size()));
    decoder->Decode(source, sink);
    benchmark::DoNotOptimize(sink.total);
  };
  std::string packed(s.text.size() + s.text.size() / 100 + 600, '\0');
  auto packedLength = static_cast<unsigned>(packed.size());
  BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, const_cast<char*>(s.text.data()),
                           static_cast<unsigned>(s.text.size()), 9, 0, 0);
  std::string out(s.text.size(), '\0');
  auto bzip2 = [&] {
    auto length = static_cast<unsigned>(out.size());
    benchmark::DoNotOptimize(BZ2_bzBuffToBuffDecompress(out.data(), &length, packed.data(), packedLength, 0, 0));
  };
  for (auto _ : state) ours();
  constexpr int kRounds = 3;
  const double base = bench::Seconds(kRounds, bzip2);
  const double mine = bench::Seconds(kRounds, ours);
  state.counters["MBps"] = mine > 0 ? kRounds * s.text.size() / mine / 1e6 : 0;
  state.counters["speed_vs_bzip2"] = mine > 0 ? base / mine : 0;
}

void BM_HaAsc(benchmark::State& state) {
  static const std::string stream = hatest::EncodeAsc(Shared().text);
  HaMethod<XELHaAscDecoder>(state, stream);
}
BENCHMARK(BM_HaAsc)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_HaHsc(benchmark::State& state) {
  static const std::string stream = hatest::EncodeHsc(Shared().text);
  HaMethod<XELHaHscDecoder>(state, stream);
}
BENCHMARK(BM_HaHsc)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
