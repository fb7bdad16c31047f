// The body the ARJ, LZH and HA reader fuzz targets share: arbitrary bytes
// written to a file and walked as an archive, every entry extracted into a
// private folder. The walk must always move forward (no archive has more
// entries than it has header bytes), and nothing may appear outside the
// extraction folder or as a folder in it.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win/win_text.h"

namespace fuzzseq {

struct Scratch {
  std::filesystem::path root;
  explicit Scratch(const char* name) {
    std::string pattern =
        std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/") + "xel-fuzz-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) pattern = std::filesystem::temp_directory_path() / name;
    root = pattern;
    std::filesystem::create_directories(root / "out");
  }
  ~Scratch() { std::filesystem::remove_all(root); }
};

inline XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}

template <class Reader>
int Walk(Scratch& scratch, const std::uint8_t* data, std::size_t size, std::size_t smallestHeader) {
  if (size > (1u << 20)) return 0;
  const std::string archive = (scratch.root / "input").string();
  if (FILE* f = std::fopen(archive.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::size_t maxEntries = size / smallestHeader + 2;
  {
    Reader reader;
    if (reader.Open(W(archive), W((scratch.root / "out").string()))) {
      std::size_t count = 0;
      std::int64_t entrySize = 0;
      while (!reader.GetEntry(entrySize).IsEmpty()) {
        if (++count > maxEntries) __builtin_trap();
        if (count % 2 == 0)
          reader.SkipEntry();
        else
          reader.ExtractEntry();
      }
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(scratch.root)) {
    const std::string name = e.path().filename().string();
    if (name != "input" && name != "out") __builtin_trap();
  }
  for (const auto& e : std::filesystem::directory_iterator(scratch.root / "out")) {
    if (e.is_directory()) __builtin_trap();
    std::filesystem::remove(e.path());
  }
  return 0;
}

}  // namespace fuzzseq
