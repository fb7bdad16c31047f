// The compact binary form of option trees, as found in settings files, books,
// collection databases and language modules. A source that reads must write
// back to a form that reads to the same bytes again; one that does not read
// must fail with the memory adapter's error. Seeds in corpus/opt_compact/:
// the documented example, a repeated id, the four length-code widths and a
// cut record (written with printf).
#include "fuzz_opt_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return optfuzz::CheckRoundTrip(
      data, size, [](XELOpt& tree, const std::uint8_t* d, std::size_t n) { XELOpt::ReadFromMemory(tree, d, n); });
}
