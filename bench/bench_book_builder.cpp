// Building a book from the markup engine's items of a plain text (5 MB and
// 50 MB of 8-bit text: lines of words, a paragraph every few lines), against
// one-shot bzip2 of the same text at the same level (1, the library's
// default), in the same run. Counters:
//   ratio   build time / bzip2 of the text as the book holds it (UTF-16)
//   ratio8  build time / bzip2 of the 8-bit text
//   MBps    megabytes of 8-bit text per second of build
// The item list is made once per size, outside the timing; the book goes to
// /dev/shm where there is one, so the disk is not measured.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_BookBuilder.h"
#include "XEL_FilesSystem.h"
#include "XEL_Import.h"
#include "win_text.h"

namespace {

constexpr int kLevel = 1;

std::string Folder() {
  return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/bench_book_builder_" +
         std::to_string(getpid()) + "/";
}

// CPU time of this thread: the machine is shared.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Document {
  std::string text;  // 8-bit
  std::u16string wide;
  XELImport engine;
};

// Words of a text split into the engine's items: a line record per line,
// a paragraph start every fourth line, a paragraph end after each line.
std::unique_ptr<Document> MakeDocument(std::size_t megabytes) {
  static const char* words[] = {"the",   "book",  "reader", "turns", "a",     "page",     "slowly,", "and",
                                "while", "night", "falls",  "over",  "quiet", "streets.", "Then",    "someone"};
  auto doc = std::make_unique<Document>();
  const std::size_t size = megabytes << 20;
  doc->text.reserve(size + 80);
  std::mt19937 rng(7);
  XELImport& e = doc->engine;
  std::int32_t line = 0;
  while (doc->text.size() < size) {
    XELImportLine* record = e.InsertLineMarker(nullptr);
    record->index = line;
    record->paragraphStart = line % 4 == 0 ? 1 : 0;
    ++line;
    std::size_t length = 0;
    for (bool first = true; length < 70; first = false) {
      if (!first) {
        e.AppendItem(kXELItemSpace)->value = 1;
        doc->text += ' ';
        ++length;
      }
      const char* w = words[rng() % 16];
      std::string word(w);
      e.AppendItem(kXELItemWord)->text = XELWideString::FromAnsiString(word);
      doc->text += word;
      length += word.size();
    }
    e.AppendItem(kXELItemLineBreak);
    doc->text += "\r\n";
  }
  doc->wide.assign(doc->text.begin(), doc->text.end());
  return doc;
}

// One document in memory at a time: the 50 MB list alone takes gigabytes.
Document& DocumentOf(std::size_t megabytes) {
  static std::unique_ptr<Document> current;
  static std::size_t currentSize = 0;
  if (current == nullptr || currentSize != megabytes) {
    current.reset();
    current = MakeDocument(megabytes);
    currentSize = megabytes;
  }
  return *current;
}

double Bzip2Seconds(const void* data, std::size_t size) {
  std::vector<char> out(size + size / 64 + 700);
  auto length = static_cast<unsigned int>(out.size());
  double start = Now();
  BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(static_cast<const char*>(data)),
                           static_cast<unsigned int>(size), kLevel, 0, 30);
  double seconds = Now() - start;
  benchmark::DoNotOptimize(out.data());
  return seconds;
}

void BM_BuildBook(benchmark::State& state) {
  const auto megabytes = static_cast<std::size_t>(state.range(0));
  Document& doc = DocumentOf(megabytes);
  const std::string folder = Folder();
  std::filesystem::create_directories(folder);
  XELBookBuildHost host;
  double ours = 0;
  for (auto _ : state) {
    XELBookBuildJob job;
    job.booksFolder = XELWideString(win::Utf8ToUtf16(folder));
    job.documentName = XELWideString(u"bench.txt");
    job.level = kLevel;
    double start = Now();
    XELBookBuildResult r = XELBuildBook(doc.engine, job, host);
    ours += Now() - start;
    if (r.status != XELBookBuildStatus::kBuilt) state.SkipWithError("the book was not built");
    XELDeleteFile(r.path);
  }
  double wide = 0;
  double narrow = 0;
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    wide += Bzip2Seconds(doc.wide.data(), 2 * doc.wide.size());
    narrow += Bzip2Seconds(doc.text.data(), doc.text.size());
  }
  state.counters["ratio"] = ours / wide;
  state.counters["ratio8"] = ours / narrow;
  state.counters["MBps"] =
      static_cast<double>(doc.text.size()) * static_cast<double>(state.iterations()) / (1 << 20) / ours;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BuildBook)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBook)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
