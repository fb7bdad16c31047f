// One file of arbitrary bytes through the whole import, as the import window
// runs it: dispatch by type, the real front ends, detection with the
// language modules, the markup passes and the book builder. The first byte
// picks the file's type; the rest are its bytes. The run must end, leave
// nothing in the temporary folder and every book it made must be a file in
// the books folder. Seeds in corpus/import_file/: fixtures of the tests with
// their type byte in front (0 text, 1 HTML, 2 FictionBook, 3 ZIP).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "import/XEL_ImportDispatch.h"
#include "import/XEL_ImportFrontEnds.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

// Types whose front ends run in this process (office documents would start
// a converter and are left out).
const char* const kExtensions[] = {".txt", ".html", ".fb2",  ".zip", ".arj", ".lzh", ".ha",  ".rar",
                                   ".qlb", ".rtf",  ".epub", ".pdb", ".tcr", ".lit", ".chm", ".htm"};

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

struct Scratch {
  fs::path root;
  XELImportPipeline pipeline;
  Scratch() {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/xel-fuzz-file-XXXXXX" : "/tmp/xel-fuzz-file-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    root = pattern;
    fs::create_directories(root / "temp");
    fs::create_directories(root / "books");
    pipeline.SetBooksFolder(W((root / "books").string() + "/"));
    pipeline.TempFolder = W((root / "temp").string() + "/");
    XELInstallFrontEnds(pipeline, W(std::string(XEL_SOURCE_DIR) + "/data/languages/"));
    const std::string books = (root / "books").string() + "/";
    pipeline.AddImportedBook = [books](const XELWideString& path) -> XELLibraryFile* {
      const std::string p = win::Utf16ToUtf8(path.View());
      if (p.rfind(books, 0) != 0 || !fs::is_regular_file(p)) __builtin_trap();
      return nullptr;
    };
  }
  ~Scratch() { fs::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static Scratch scratch;
  const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const std::string input = (scratch.root / (std::string("input") + extension)).string();
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  scratch.pipeline.Queue.AppendFile(W(input));
  scratch.pipeline.Run();
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(scratch.root / "temp")) __builtin_trap();
  fs::remove(input);
  fs::remove_all(scratch.root / "books");
  fs::create_directories(scratch.root / "books");
  return 0;
}
