// Arbitrary bytes as a LIT book: the container is opened, then every
// directory entry is decoded as markup (package mode for "/meta", document
// mode for the rest) and its section read. Counts, offsets and sizes of the
// file may name anything; reads must stay inside the data, sections within
// their cap, and every walk must end. Seeds in corpus/lit/ are the books of
// tests/fixtures/lit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/xel_lit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return std::string(base) + "/xel-fuzz-lit-" + std::to_string(getpid()) + ".lit";
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  XELLit lit;
  if (lit.Open(XELWideString::FromAnsiString(path)) == 0) {
    std::vector<std::uint8_t> section;
    for (const XELLitEntry& entry : lit.Entries()) {
      if (lit.ReadSection(entry, section) && section.size() > XELLit::kMaxSectionBytes) __builtin_trap();
      lit.Output().clear();
      const bool package = entry.name.View() == u"/meta";
      const std::int64_t decoded = lit.DecodeEntry(&entry, package ? XELLit::Mode::Package : XELLit::Mode::Document);
      for (char c : lit.Output())
        if (static_cast<unsigned char>(c) >= 128) __builtin_trap();  // decoded text is ASCII
      (void)decoded;
    }
  }
  std::remove(path.c_str());
  return 0;
}
