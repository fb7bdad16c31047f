// Arbitrary bytes as a Palm database: read as Plucker, then as PalmDoc, and
// the PalmDoc decompression run over them directly. Offsets, counts and
// sizes of the file may name anything; every record must be read inside the
// file and the text must stay within its cap. Seeds in corpus/palm/ are
// the databases of tests/fixtures/palm.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XEL_Import.h"
#include "formats/xel_palm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static XELImport engine;
  XELPalmReadData(data, size, engine);
  std::size_t text = 0;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next)
    if (item->kind == kXELBinBytes) text += static_cast<std::size_t>(item->used);
  if (text > kXELPalmMaxText) __builtin_trap();
  engine.Clear();

  std::vector<std::uint8_t> out;
  XELPalmDocDecompress(data, size, out, 4096);
  if (out.size() > 4096) __builtin_trap();
  return 0;
}
