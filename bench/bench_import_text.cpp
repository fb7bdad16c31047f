// Importing a 5 MB plain text and a 5 MB FictionBook end to end with the
// developer tool's import (the import window's pipeline: dispatch, reading,
// detection, the passes, the book builder and the library record) against
// bzip2 compressing the same bytes. The counters say where the time goes:
// "analysis" is the share of reading, detection and passes, the rest is the
// book builder; "pool_gain" is the import with one container worker
// divided by the import with the machine's workers.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "XEL_Compress.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportDispatch.h"
#include "bench_compare.h"
#include "bench_import_tool.h"
#include "win_folders.h"
#include "win_text.h"
#include "xelbook_lib.h"

namespace {

std::string FiveMegabytes() {
  std::FILE* f = std::fopen(XEL_SOURCE_DIR "/tests/fixtures/text/gpl-3.txt", "rb");
  std::string one;
  if (f != nullptr) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) one.append(buffer, n);
    std::fclose(f);
  }
  if (one.empty()) one = "The quick brown fox jumps over the lazy dog.\n\n";
  std::string text;
  while (text.size() < (5u << 20)) text += one;
  return text;
}

using bench::Bzip2;
using bench::ImportWithTheTool;
using bench::WriteSource;

// The tool's import of the bytes against bzip2 of them, and the share of
// the analysis (reading, detection, passes) in the whole.
void ImportAgainstBzip2(benchmark::State& state, const std::string& bytes, const char* name, bool markup) {
  win::TempFolder folder("bench_import_text");
  const std::string books = folder.Path() + "/books/";
  std::filesystem::create_directories(books);
  const std::string source = folder.Path() + "/" + name;
  WriteSource(source, bytes);
  const auto ours = [&] { ImportWithTheTool(source, books); };
  const auto baseline = [&] { Bzip2(bytes); };
  bench::Compare(state, ours, baseline, 2);

  XELImportPipeline pipeline;
  XELFrontEndContext context;
  context.languagesFolder = XELWideString(win::Utf8ToUtf16(XEL_SOURCE_DIR "/data/languages/"));
  XELFrontEndPrepareLanguages(pipeline, context);
  const XELWideString path(win::Utf8ToUtf16(source));
  const double analysis = bench::Seconds(2, [&] {
    XELLoadDocument(context.engine, path, markup, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    XELAnalyseDocument(pipeline, context.engine, path, kNoPresetCodepage, markup);
    context.engine.Clear();
  });
  const double whole = bench::Seconds(2, ours);
  state.counters["analysis"] = whole > 0 ? analysis / whole : 0;
  XELContainer::SetDefaultWorkers(1);
  const double single = bench::Seconds(2, ours);
  XELContainer::SetDefaultWorkers(0);
  state.counters["pool_gain"] = whole > 0 ? single / whole : 0;
  state.counters["MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}

void BM_ImportPlainText(benchmark::State& state) {
  ImportAgainstBzip2(state, FiveMegabytes(), "book.txt", false);
}
BENCHMARK(BM_ImportPlainText)->Iterations(1)->Unit(benchmark::kMillisecond);

// A FictionBook of about 5 MB: the same text as sections of paragraphs with
// titles, emphasis and a description with title and author.
std::string FictionBook() {
  const std::string text = FiveMegabytes();
  std::string body;
  std::size_t start = 0;
  int section = 0;
  while (start < text.size() && body.size() < (5u << 20)) {
    body += "<section><title><p>Part " + std::to_string(++section) + "</p></title>\n";
    for (int p = 0; p < 40 && start < text.size(); ++p) {
      std::size_t end = text.find("\n\n", start);
      if (end == std::string::npos) end = text.size();
      std::string paragraph;
      for (std::size_t i = start; i < end; ++i) {
        const char c = text[i];
        paragraph += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\n' ? " " : std::string(1, c);
      }
      if (!paragraph.empty()) body += "<p>" + paragraph + " <emphasis>end</emphasis></p>\n";
      start = end + 2;
    }
    body += "</section>\n";
    if (start >= text.size()) start = 0;
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n"
         "<description><title-info><author><first-name>Ann</first-name><last-name>Reader</last-name></author>"
         "<book-title>A Long Licence</book-title><lang>en</lang></title-info></description>\n<body>\n" +
         body + "</body>\n</FictionBook>\n";
}

void BM_ImportFictionBook(benchmark::State& state) {
  ImportAgainstBzip2(state, FictionBook(), "book.fb2", true);
}
BENCHMARK(BM_ImportFictionBook)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
