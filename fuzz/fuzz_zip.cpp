// Arbitrary bytes read as a ZIP archive: every member is listed and then
// extracted, in turn into memory, into a stream and into a file of a private
// folder. The walk must always move forward (a header takes at least 30
// bytes, so no archive has more entries than that allows), a successful
// extraction must deliver exactly the declared size, and no file may appear
// outside the extraction folder. Seeds in corpus/zip/ are the real archives
// of tests/fixtures/zip.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/XEL_ZIP.h"
#include "platform/win/win_text.h"

namespace {

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    // In memory where there is such a file system: closing a file syncs it,
    // which on a disk costs more than the whole run.
    std::string pattern =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm/xel-fuzz-zip-XXXXXX" : "/tmp/xel-fuzz-zip-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) pattern = std::filesystem::temp_directory_path() / "xel-fuzz-zip";
    root = pattern;
    std::filesystem::create_directories(root / "out");
  }
  ~Scratch() { std::filesystem::remove_all(root); }
};

XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static Scratch scratch;
  const std::string archive = (scratch.root / "input.zip").string();
  if (FILE* f = std::fopen(archive.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::size_t maxEntries = size / 30 + 2;

  {
    XELZIP zip;
    if (zip.Open(W(archive), W((scratch.root / "out").string()))) {
      std::size_t count = 0;
      std::int64_t entrySize = 0;
      while (!zip.GetEntry(entrySize).IsEmpty()) {
        if (++count > maxEntries) __builtin_trap();
        switch (count % 3) {
          case 0: {
            XELMem buffer;
            if (zip.ExtractToMemory(buffer) && buffer.Size() != static_cast<std::uint64_t>(entrySize)) __builtin_trap();
            break;
          }
          case 1: {
            XELArchiveMemoryStream stream;
            stream.Write("x", 1);
            const bool ok = zip.ExtractToStream(stream);
            const std::size_t expected = ok ? static_cast<std::size_t>(entrySize) + 1 : 1;
            if (stream.Bytes().size() != expected) __builtin_trap();
            break;
          }
          default:
            zip.ExtractEntry();
            break;
        }
      }
    }
  }
  // Everything written stays flat in the extraction folder.
  for (const auto& e : std::filesystem::directory_iterator(scratch.root)) {
    const std::string name = e.path().filename().string();
    if (name != "input.zip" && name != "out") __builtin_trap();
  }
  for (const auto& e : std::filesystem::directory_iterator(scratch.root / "out")) {
    if (e.is_directory()) __builtin_trap();
    std::filesystem::remove(e.path());
  }
  return 0;
}
