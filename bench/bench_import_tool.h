// Helpers of the benchmarks that import through the developer tool: the
// tool's import of one file (the book removed again), writing the source,
// and bzip2 of the same bytes as the baseline.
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

inline void WriteSource(const std::string& path, const std::string& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace bench
