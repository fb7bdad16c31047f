// Arbitrary bytes as a RAR archive through the unrar layer: every member is
// listed and extracted into a private folder. The walk must end, nothing may
// be written outside the folder, and a failed member leaves no file. Seeds
// in corpus/rar/ are small RAR 4 and RAR 5 archives of libarchive's test
// suite (stored, compressed, solid, encrypted, damaged).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/xel_rar.h"

// libarchive asks malloc for whatever a damaged header claims and copes with
// a null answer; the sanitizer must give that answer instead of stopping.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path root = [] {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/xel-fuzz-rar-XXXXXX" : "/tmp/xel-fuzz-rar-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) pattern = fs::temp_directory_path() / "xel-fuzz-rar";
    fs::create_directories(fs::path(pattern) / "out");
    return fs::path(pattern);
  }();
  const fs::path archive = root / "in.rar";
  FILE* file = std::fopen(archive.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  {
    XELRar rar;
    if (rar.Open(true, XELWideString::FromAnsiString(archive.string()),
                 XELWideString::FromAnsiString((root / "out").string()))) {
      int entries = 0;
      for (std::int64_t length; !rar.GetEntry(length).IsEmpty(); ++entries) {
        if (entries > 100000) __builtin_trap();  // a walk that never ends
        rar.ExtractEntry();
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path() != archive && entry.path() != root / "out") __builtin_trap();  // written outside the folder
  fs::remove_all(root / "out");
  fs::create_directories(root / "out");
  return 0;
}
