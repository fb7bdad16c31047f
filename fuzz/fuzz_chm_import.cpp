// Arbitrary bytes as a compiled HTML help file through the import steps:
// the container opened (page order built, pages loaded), the pages handed
// to the markup engine in order, then every other file it knows by its
// extension. Every page must appear once, and the engine must take what
// the files give. Seeds in corpus/chm_import/ are the help files of
// tests/fixtures/chm.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "XEL_FrontEndHelp.h"
#include "XEL_ImportBin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return std::string(base) + "/xel-fuzz-chm-import-" + std::to_string(getpid()) + ".chm";
  }();
  static XELImport* engine = new XELImport;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  XEL_CHM chm;
  chm.SetEntityLookup([](std::u16string_view name) { return XELEntityCodeOfName(name); });
  if (chm.Open(XELWideString::FromAnsiString(path)) == 0) {
    XELChmImportPages(chm, *engine);
    std::size_t parts = 0;
    for (const XELImportBin* item = engine->firstOutput; item != nullptr; item = item->next)
      if (item->kind == kXELBinControl && item->subCode == kXELItemFileStart) ++parts;
    if (parts != chm.Pages().size()) __builtin_trap();
    XELChmImportImages(chm, *engine);
  }
  engine->Clear();
  std::remove(path.c_str());
  return 0;
}
