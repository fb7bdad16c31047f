// MyHomeLib catalogues as another program leaves them, or as anyone crafts
// them: the reader never throws, never writes, makes a record only for a
// line with a safe file name and extension, and every record it makes goes
// again with its collection.
//
// The first byte chooses what the rest is: 0 a whole catalogue file (a ZIP
// file whose ".inp" members have their archives in the library folder when
// the base name is "a" or "fb2-012"), 1 one book list's bytes. Seeds in
// corpus/myhomelib/ were written by corpus/myhomelib.sh.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MyHomeLib.h"
#include "platform/win/win_text.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-myhomelib-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string path = std::string(pattern) + "/";
    // Only their existence is checked while connecting.
    std::ofstream(path + "a.zip") << "x";
    std::ofstream(path + "fb2-012.zip") << "x";
    return path;
  }();
  return folder;
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

void CheckRecords(XELLibrary& library, XELLibraryCollection* collection, std::int32_t made) {
  std::int32_t count = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) {
    if (b->collection != collection) std::abort();
    const std::u16string_view name = b->fileName.View();
    const std::size_t bar = name.rfind(u" | ");
    if (bar == std::u16string_view::npos) std::abort();
    // The member name as the import takes it: no folder part, never "." or "..".
    const std::u16string_view member = name.substr(bar + 3);
    if (member.find_first_of(u"/\\:") != std::u16string_view::npos || member == u"." || member == u"..") std::abort();
    ++count;
  }
  if (count != made) std::abort();
  delete collection;
  if (library.firstBook != nullptr || library.bookCount != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, W("Home"));
  collection->location = W(Folder());
  std::int32_t made = 0;
  if (data[0] == 0) {
    const std::string catalogue = Folder() + "catalogue-" + std::to_string(getpid()) + ".inpx";
    {
      std::ofstream out(catalogue, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    collection->location2 = W(catalogue);
    const std::int32_t lists = XELCountMyHomeLibLists(collection->location2);
    std::int32_t steps = 0;
    made = XELLoadMyHomeLibCatalog(*collection, [&] { ++steps; });
    if (steps > lists) std::abort();
    std::remove(catalogue.c_str());
  } else {
    made = XELAddMyHomeLibList(*collection, W(Folder() + "a.zip"), data + 1, static_cast<std::int64_t>(size - 1));
  }
  CheckRecords(library, collection, made);
  return 0;
}
