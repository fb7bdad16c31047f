// Helpers of the benchmarks that import through the developer tool: the
// tool's import of one file (the book removed again), the 5 MB sources,
// writing them, and bzip2 of the same bytes as the baseline.
#pragma once
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "xelbook_lib.h"

namespace bench {

// `xelbook import SOURCE --to BOOKS`, then the book is removed again.
inline void ImportWithTheTool(const std::string& source, const std::string& books) {
  std::ostringstream out, err;
  xelbook::Import({source}, books, out, err, XEL_SOURCE_DIR "/data/languages");
  std::istringstream made(out.str());
  for (std::string book; std::getline(made, book);) std::filesystem::remove(book);
}

inline void Bzip2(const std::string& text) {
  std::vector<char> packed(text.size() + text.size() / 100 + 600);
  unsigned int length = static_cast<unsigned int>(packed.size());
  BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(text.data()),
                           static_cast<unsigned int>(text.size()), 9, 0, 0);
  benchmark::DoNotOptimize(length);
}

// About 5 MB of a real English text: the licence repeated.
inline std::string FiveMegabytes() {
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

// A FictionBook of about 5 MB: the same text as sections of paragraphs with
// titles, emphasis and a description with title and author.
inline std::string FictionBook() {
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

inline void WriteSource(const std::string& path, const std::string& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace bench
