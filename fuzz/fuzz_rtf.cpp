// An RTF document from outside: any bytes either fail to open or convert
// into the engine's output stream without a crash; the conversion ends,
// every output item is whole (its used size within its buffer), pictures
// stay within their bound, and the stream tokenizes.
#include <cstddef>
#include <cstdint>

#include "XEL_Import.h"
#include "XEL_Rtf.h"
#include "fuzz_markup_checks.h"

using fuzz_markup::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  XELImport engine;
  XELRtf reader;
  if (reader.OpenMemory(data, static_cast<std::int32_t>(size))) return 0;
  const std::int32_t result = reader.Import(engine);
  Check(result == 0 || result == 1);
  reader.Close();
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    Check(item->used >= 0 && item->used <= item->capacity);
    Check(item->used == 0 || item->buffer != nullptr);
    if (item->kind == kXELBinData) Check(item->used <= XELRtf::kMaxPictureBytes);
  }
  engine.TokenizeStream(engine.detector.FindCodepage(1250), 0);
  engine.Clear();
  return 0;
}
