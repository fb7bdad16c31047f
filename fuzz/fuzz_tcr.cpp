// Arbitrary bytes as a TCR book: the dictionary must be read inside the
// file and the text must stay within its cap. Seeds in corpus/tcr/ are the
// books of tests/fixtures/palm.
#include <cstddef>
#include <cstdint>

#include "XEL_Import.h"
#include "formats/xel_palm.h"
#include "formats/xel_tcr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static XELImport engine;
  const bool refused = XELTcrReadData(data, size, engine);
  std::size_t text = 0;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next)
    if (item->kind == kXELBinBytes) text += static_cast<std::size_t>(item->used);
  if (text > kXELPalmMaxText || (refused && text != 0)) __builtin_trap();
  engine.Clear();
  return 0;
}
