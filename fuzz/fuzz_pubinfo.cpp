// Stored book records ("PubInfo" streams of shared books, subtree 2311 of
// collection databases) read into library records. Whatever reads must file
// the book in the tree indexes and take it out again without leaving a
// count behind, and the record written back must settle: writing what was
// read from a written record gives the same bytes. Seeds in
// corpus/pubinfo/: the golden record of tests/fixtures/pubinfo, a record of
// only texts, a record whose preview lines fail the prose test, and bytes
// that are no tree (the two small records written with XELOpt::Write by a
// throw-away program, the garbage with printf).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XEL_Library.h"
#include "XEL_Options.h"

namespace {

int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

std::vector<std::uint8_t> Written(XELLibrary& library, XELLibraryCollection* main, const XELOpt& source) {
  auto* book = new XELLibraryFile(library, &source, main, "0", XELWideString(u"/books/a.qlb"));
  XELOpt out;
  book->ToPubInfo(out, true);
  std::vector<std::uint8_t> bytes;
  out.Write(Append, &bytes);
  delete book;
  return bytes;
}

bool Empty(XELLibrary& lib) {
  for (XELLibraryIndex* index : {&lib.categoryIndex, &lib.authorIndex, &lib.authorNameIndex, &lib.surnameIndex,
                                 &lib.markedNameWordIndex, &lib.nameWordIndex})
    if (!index->tree.Empty()) return false;
  return lib.previewIndex.Empty() && lib.busy == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELOpt tree;
  try {
    XELOpt::ReadFromMemory(tree, data, size);
  } catch (const XELOptError&) {
    return 0;
  }
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  library.authorFormat = static_cast<std::int32_t>(size % 6);
  library.authorHierarchyOption = library.authorHierarchy = static_cast<std::int32_t>(size % 2);
  std::vector<std::uint8_t> first = Written(library, main, tree);
  if (!Empty(library)) __builtin_trap();
  XELOpt once;
  XELOpt::ReadFromMemory(once, first.data(), first.size());
  std::vector<std::uint8_t> second = Written(library, main, once);
  XELOpt twice;
  XELOpt::ReadFromMemory(twice, second.data(), second.size());
  if (Written(library, main, twice) != second) __builtin_trap();
  if (!Empty(library)) __builtin_trap();
  return 0;
}
