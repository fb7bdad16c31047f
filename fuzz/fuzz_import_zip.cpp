// Arbitrary bytes imported as a ZIP archive through the import run: members
// are extracted into private folders under the temporary folder, nested
// archives become later jobs, and the run must end (nesting and size caps)
// with every extracted file gone and nothing written outside the temporary
// folder. Seeds in corpus/import_zip/ are Info-ZIP archives of the tests.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "import/XEL_ImportDispatch.h"
#include "platform/win/win_text.h"

namespace {

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    std::string pattern =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm/xel-fuzz-import-XXXXXX" : "/tmp/xel-fuzz-import-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) pattern = std::filesystem::temp_directory_path() / "xel-fuzz-import";
    root = pattern;
    std::filesystem::create_directories(root / "temp");
    std::filesystem::create_directories(root / "books");
  }
  ~Scratch() { std::filesystem::remove_all(root); }
};

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

std::size_t Entries(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(folder)) ++n;
  return n;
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
  const std::string temp = (scratch.root / "temp").string() + "/";
  {
    XELImportPipeline pipeline;
    pipeline.SetBooksFolder(W((scratch.root / "books").string() + "/"));
    pipeline.TempFolder = W(temp);
    for (auto& frontEnd : pipeline.FrontEnds)
      frontEnd = [&temp](XELImportPipeline&, const XELImportSource& s) {
        // A member reaches its front end from inside the temporary folder.
        if (win::Utf16ToUtf8(s.path.View()).rfind(temp, 0) != 0) __builtin_trap();
      };
    pipeline.Queue.AppendFile(W(archive));
    pipeline.Run();
  }
  // Every extracted file and folder is gone; only the archive and the two
  // folders (and the log) are in the scratch folder.
  if (Entries(scratch.root / "temp") != 0) __builtin_trap();
  std::size_t outside = 0;
  for (const auto& e : std::filesystem::directory_iterator(scratch.root)) {
    const std::string name = e.path().filename().string();
    outside += name != "input.zip" && name != "temp" && name != "books" ? 1 : 0;
  }
  if (outside != 0) __builtin_trap();
  std::filesystem::remove_all(scratch.root / "books");
  std::filesystem::create_directories(scratch.root / "books");
  return 0;
}
