// Arbitrary bytes walked as an ARJ archive (seeds: tests/fixtures/arj).
#include "formats/xel_arj.h"
#include "fuzz_seq_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzseq::Scratch scratch("arj");
  return fuzzseq::Walk<XELArj>(scratch, data, size, 38);
}
