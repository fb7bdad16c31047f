// Loading and saving an option tree of 100,000 children of 200 bytes each
// (the size of a configuration of a 100,000-book library), against reading
// and writing the same bytes raw, in memory and through XELFile. The counter
// `ratio` is our time divided by the baseline's, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "XEL_Files.h"
#include "XEL_Options.h"
#include "bench_compare.h"
#include "platform/win/win_folders.h"

namespace {

constexpr int kChildren = 100000;
constexpr int kValueBytes = 200;

// Each load or save of the whole tree takes milliseconds: a few rounds do.
template <class Ours, class Base>
void Compare(benchmark::State& state, Ours&& ours, Base&& baseline) {
  bench::Compare(state, ours, baseline, 5);
}

void BuildTree(XELOpt& root) {
  std::vector<std::uint8_t> value(kValueBytes);
  for (int i = 0; i < kChildren; ++i) {
    for (int j = 0; j < kValueBytes; ++j) value[j] = static_cast<std::uint8_t>(i + j);
    root.SetBlob(static_cast<std::uint32_t>(i), value.data(), kValueBytes);
  }
}

int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

std::vector<std::uint8_t> Form(XELOpt& root) {
  std::vector<std::uint8_t> out;
  root.Write(Append, &out);
  return out;
}

void BM_SaveToMemory(benchmark::State& state) {
  XELOpt root;
  BuildTree(root);
  const std::vector<std::uint8_t> form = Form(root);
  std::vector<std::uint8_t> out;
  out.reserve(form.size());
  Compare(
      state,
      [&] {
        out.clear();
        root.Write(Append, &out);
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        out.clear();
        out.insert(out.end(), form.begin(), form.end());
        benchmark::DoNotOptimize(out.data());
      });
  state.counters["bytes"] = static_cast<double>(form.size());
}
BENCHMARK(BM_SaveToMemory)->Unit(benchmark::kMillisecond);

void BM_LoadFromMemory(benchmark::State& state) {
  XELOpt built;
  BuildTree(built);
  const std::vector<std::uint8_t> form = Form(built);
  std::vector<std::uint8_t> raw(form.size());
  XELOpt tree;
  Compare(
      state, [&] { XELOpt::ReadFromMemory(tree, form.data(), form.size()); },
      [&] {
        std::memcpy(raw.data(), form.data(), form.size());
        benchmark::DoNotOptimize(raw.data());
      });
}
BENCHMARK(BM_LoadFromMemory)->Unit(benchmark::kMillisecond);

// Through the cached file as the settings file is written and read: blocks
// of 2^16 bytes, 4 of them.
struct TempFile {
  win::TempFolder folder{"xel-bench-opt"};
  XELFile file;
  TempFile() {
    file.Open(win::Files().Open(folder.Path() + "/Global.cfg", win::FileAccess::ReadWrite,
                                win::FileDisposition::CreateAlways),
              16, 4);
  }
};

void BM_SaveToFile(benchmark::State& state) {
  XELOpt root;
  BuildTree(root);
  const std::vector<std::uint8_t> form = Form(root);
  TempFile t;
  Compare(
      state,
      [&] {
        XELOpt::WriteToFile(root, t.file, 0);
        t.file.Flush();
      },
      [&] {
        t.file.Write(form.data(), static_cast<std::int32_t>(form.size()), 0);
        t.file.Flush();
      });
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

void BM_LoadFromFile(benchmark::State& state) {
  XELOpt root;
  BuildTree(root);
  const std::vector<std::uint8_t> form = Form(root);
  TempFile t;
  XELOpt::WriteToFile(root, t.file, 0);
  t.file.Flush();
  std::vector<std::uint8_t> raw(form.size());
  XELOpt tree;
  Compare(
      state, [&] { XELOpt::ReadFromFile(tree, t.file, 0); },
      [&] {
        t.file.Read(raw.data(), static_cast<std::int32_t>(raw.size()), 0);
        benchmark::DoNotOptimize(raw.data());
      });
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
