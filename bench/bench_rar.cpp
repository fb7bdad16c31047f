// Extracting every member of RAR fixtures (libarchive's test suite, in
// ../shared/fixtures or $XEL_SHARED_FIXTURES) into files through XELRar,
// against libarchive's own read loop writing the same files, which is what
// bsdtar -x does. `ratio` is our time over the baseline's (below 1: faster);
// `speed` is its inverse.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "formats/xel_rar.h"

namespace {

namespace fs = std::filesystem;

// The folder beside the source tree wins; the environment variable is consulted only when that
// folder is missing. The returned path may not exist, so the caller has to check it.
std::string Fixture(const char* name) {
  std::string base = std::string(XEL_SOURCE_DIR) + "/../shared/fixtures";
  if (!fs::is_directory(base))
    if (const char* env = std::getenv("XEL_SHARED_FIXTURES")) base = env;
  return base + "/libarchive-tests/" + name;
}

void LibarchiveLoop(const std::string& path, const fs::path& folder) {
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  if (archive_read_open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK) {
    std::vector<char> buffer(1 << 16);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;
      // Only the last path component is kept: "a/b.txt" lands in folder/b.txt. No subfolders have
      // to be created, but members sharing a last component overwrite one another.
      const fs::path out = folder / fs::path(archive_entry_pathname(entry)).filename();
      FILE* file = std::fopen(out.c_str(), "wb");
      // Skipping the data is allowed here: the next header read passes over whatever was left
      // unread.
      if (file == nullptr) continue;
      // Ends on 0, the end of the member, and also on a negative error code, which leaves a partly
      // written file behind.
      for (la_ssize_t n; (n = archive_read_data(a, buffer.data(), buffer.size())) > 0;)
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), file);
      std::fclose(file);
    }
  }
  archive_read_free(a);
}

void BM_RarExtract(benchmark::State& state, const char* name) {
  const std::string path = Fixture(name);
  if (!fs::exists(path)) {
    state.SkipWithError("shared fixtures not found");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / "xel-bench-rar";
  fs::create_directories(folder);
  const XELWideString archive = XELWideString::FromAnsiString(path);
  const XELWideString out = XELWideString::FromAnsiString(folder.string());
  // The archive is reopened on each call, as in the baseline, so both times include opening and
  // header parsing. An empty name from GetEntry ends the walk.
  auto ours = [&] {
    XELRar rar;
    if (!rar.Open(true, archive, out)) return;
    for (std::int64_t size; !rar.GetEntry(size).IsEmpty();) rar.ExtractEntry();
  };
  bench::Compare(
      state, ours, [&] { LibarchiveLoop(path, folder); }, 20);
  // Needs the ratio that Compare has just stored: 0.5 gives a speed of 2. A zero ratio gives 0
  // instead of a division by zero.
  state.counters["speed"] = state.counters["ratio"] > 0 ? 1.0 / state.counters["ratio"] : 0;
  fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_RarExtract, binary_data, "test_read_format_rar_binary_data.rar")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RarExtract, filter, "test_read_format_rar_filter.rar")->Unit(benchmark::kMillisecond);

}  // namespace
