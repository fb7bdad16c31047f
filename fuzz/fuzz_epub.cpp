// Arbitrary bytes as an ePub file: the package is opened (every member
// extracted within the caps, container and package parsed, the reading
// order built) and imported into the markup engine. Every record of the
// reading order must name a member of the package by a path that stays
// inside it, and nothing outside the package may reach the engine's
// stream. Seeds in corpus/epub/ are the packages of tests/fixtures/epub.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "XEL_Import.h"
#include "formats/xel_epub.h"

namespace {

bool StaysInside(std::u16string_view path) {
  if (path.empty() || path.front() == u'/') return false;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = path.find(u'/', at);
    if (slash == std::u16string_view::npos) slash = path.size();
    const std::u16string_view part = path.substr(at, slash - at);
    if (part == u".." || part == u"." || part.empty()) return false;
    at = slash + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string path = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return std::string(base) + "/xel-fuzz-epub-" + std::to_string(getpid()) + ".epub";
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  static XELImport engine;
  XEL_ePub epub;
  // Small caps, so that a member declaring a large size is refused quickly.
  epub.maxMemberBytes = 4 << 20;
  epub.maxPackageBytes = 16 << 20;
  if (!epub.Open(XELWideString::FromAnsiString(path), engine)) {
    if (epub.order.count == 0) __builtin_trap();
    for (const XEL_ePub_File_Spine* record = epub.order.first; record != nullptr; record = record->next) {
      if (record->file == nullptr || record->file->useCount < 1) __builtin_trap();
      if (!StaysInside(record->fullPath.View())) __builtin_trap();
    }
    epub.Import();
    for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next)
      if ((item->kind == kXELBinData || (item->kind == kXELBinControl && item->subCode == kXELItemFileStart)) &&
          !StaysInside(item->name.View()))
        __builtin_trap();
  }
  std::int64_t total = 0;
  for (const XEL_ePub_File* f = epub.files.first; f != nullptr; f = f->next) total += f->data.Size();
  if (total > epub.maxPackageBytes) __builtin_trap();
  engine.Clear();
  epub.Clear();
  return 0;
}
