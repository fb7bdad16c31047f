// Arbitrary bytes as a compiled HTML help file: the container is opened (its
// page order built and the pages loaded), then every file of the directory
// is read whole, in offset order and once more backwards. Counts and offsets
// of the file may name anything; reads must stay inside the buffers and the
// file, and every walk must end. Seeds in corpus/chm/ are the help files of
// tests/fixtures/chm.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/xel_chm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return std::string(base) + "/xel-fuzz-chm-" + std::to_string(getpid()) + ".chm";
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  XEL_CHM chm;
  if (chm.Open(XELWideString::FromAnsiString(path)) == 0) {
    std::vector<XEL_CHM_File*> files;
    for (const auto& f : chm.Files()) files.push_back(f.get());
    std::vector<std::uint8_t> buffer(1 << 16);
    for (int pass = 0; pass < 2; ++pass) {
      for (XEL_CHM_File* f : files) {
        const std::int64_t got = chm.ReadFile(f, buffer.data(), static_cast<std::int64_t>(buffer.size()), 0);
        if (got < 0 || got > static_cast<std::int64_t>(buffer.size())) __builtin_trap();
      }
      std::reverse(files.begin(), files.end());
    }
  }
  std::remove(path.c_str());
  return 0;
}
