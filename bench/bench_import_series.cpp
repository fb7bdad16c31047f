// Many books imported in one run whose first pages share their lines (the
// volumes of one series with the same preface, a collection of texts under
// one licence), against as many books of the same size that share no line.
// The author detection looks for other books with a shared paragraph; a walk
// that compared a pair once per shared line grew with the square of the
// books times their preview. Counters: `ratio` is the shared import of 200
// books against the unshared one (goal about 1), `x200` the shared import
// of 200 books against 50 (4 for linear work, 16 for quadratic).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_import_tool.h"
#include "win_folders.h"

namespace {

// The licence's paragraphs, each book's own first line in front; with
// `shared` off every paragraph carries the book's number, so no line is
// equal across books.
std::vector<std::string> WriteBooks(const std::string& folder, int count, bool shared) {
  std::ifstream in(XEL_SOURCE_DIR "/tests/fixtures/text/gpl-3.txt", std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str().substr(0, 12000);
  std::vector<std::string> paragraphs;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    paragraphs.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    std::string book = "Volume " + std::to_string(i + 1) + "\n\n";
    for (const std::string& p : paragraphs)
      book += (shared ? std::string() : "Volume " + std::to_string(i + 1) + ": ") + p + "\n\n";
    files.push_back(folder + "/v" + std::to_string(i) + (shared ? "s" : "u") + ".txt");
    bench::WriteSource(files.back(), book);
  }
  return files;
}

double ImportSeconds(const std::string& folder, const std::vector<std::string>& files) {
  const std::string books = folder + "/books" + std::to_string(files.size()) + "/";
  std::filesystem::remove_all(books);
  std::filesystem::create_directories(books);
  const double seconds = bench::Seconds(1, [&] {
    std::ostringstream out, err;
    xelbook::Import(files, books, out, err, XEL_SOURCE_DIR "/data/languages");
  });
  std::filesystem::remove_all(books);
  return seconds;
}

void BM_SeriesSharingTheirLines(benchmark::State& state) {
  win::TempFolder folder("bench_import_series");
  const auto shared50 = WriteBooks(folder.Path(), 50, true);
  const auto shared200 = WriteBooks(folder.Path(), 200, true);
  const auto unshared200 = WriteBooks(folder.Path(), 200, false);
  double s50 = 0, s200 = 0, u200 = 0;
  for (auto _ : state) {
    u200 = ImportSeconds(folder.Path(), unshared200);
    s50 = ImportSeconds(folder.Path(), shared50);
    s200 = ImportSeconds(folder.Path(), shared200);
  }
  state.counters["shared200_s"] = s200;
  state.counters["unshared200_s"] = u200;
  state.counters["ratio"] = u200 > 0 ? s200 / u200 : 0;
  state.counters["x200"] = s50 > 0 ? s200 / s50 : 0;
}
BENCHMARK(BM_SeriesSharingTheirLines)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
