// The legacy binary form of option trees (old settings files). A source that
// reads must give a tree whose compact form reads back to the same bytes; one
// that does not read must fail with the memory adapter's error. Seeds in
// corpus/opt_legacy/: the documented example and a cut value (printf).
#include "fuzz_opt_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return optfuzz::CheckRoundTrip(
      data, size, [](XELOpt& tree, const std::uint8_t* d, std::size_t n) { XELOpt::ReadLegacyFromMemory(tree, d, n); });
}
