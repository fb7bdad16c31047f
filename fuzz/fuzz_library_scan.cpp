// Configurations of foreign libraries (a mounted library's settings file, a
// collection database) scanned in the modes that take the cached book
// records alone: records-only and index. Whatever the records hold, the scan
// must build a record only for a plain file name inside the folder (index
// mode keeps the names as they are, and never opens them), count every
// record it made, and leave the library with no work under way. Seeds in
// corpus/library_scan/: configurations written with XELOpt::Write by a
// throw-away program (three records, one with a name that climbs out of the
// folder; records with preview lines and marked authors; no records at all).
#include <cstddef>
#include <cstdint>

#include "XEL_Library.h"
#include "XEL_Options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELOpt config;
  try {
    XELOpt::ReadFromMemory(config, data, size);
  } catch (const XELOptError&) {
    return 0;
  }
  const std::u16string folder = u"/nonexistent-library";
  for (bool indexMode : {false, true}) {
    XELLibrary library;
    library.authorFormat = static_cast<std::int32_t>(size % 6);
    XELLibraryCollection* collection = nullptr;
    if (indexMode)
      collection = new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
    XELLibraryScanOptions options;
    options.noScan = true;
    std::int32_t created = library.ScanBooksFolder(XELWideString(folder), config, collection, options);
    if (created != library.bookCount || library.busy != 0) __builtin_trap();
    const XELOpt* records = config.Find(kConfigBookRecords);
    if (created > (records != nullptr ? records->ChildCount() : 0)) __builtin_trap();
    if (indexMode) continue;
    for (XELLibraryFile* book = library.firstBook; book != nullptr; book = book->nextBook) {
      std::u16string_view path = book->path.View();
      if (path.substr(0, folder.size() + 1) != folder + u"/") __builtin_trap();
      std::u16string_view name = path.substr(folder.size() + 1);
      if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string_view::npos)
        __builtin_trap();
    }
  }
  return 0;
}
