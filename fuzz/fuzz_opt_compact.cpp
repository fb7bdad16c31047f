// The compact binary form of option trees, as found in settings files, books,
// collection databases and language modules. A source that reads must write
// back to a form that reads to the same bytes again; one that does not read
// must fail with the memory adapter's error. Seeds in corpus/opt_compact/:
// the documented example, a repeated id, the four length-code widths and a
// cut record (written with printf).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XEL_Options.h"

namespace {
int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELOpt tree;
  try {
    XELOpt::ReadFromMemory(tree, data, size);
  } catch (const XELOptError& e) {
    if (e.Line() != kXELOptLineMemory) __builtin_trap();
    return 0;
  }
  std::vector<std::uint8_t> once, twice;
  tree.Write(Append, &once);
  XELOpt again;
  XELOpt::ReadFromMemory(again, once.data(), once.size());
  again.Write(Append, &twice);
  if (once != twice) __builtin_trap();
  return 0;
}
