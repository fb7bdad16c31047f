// Arbitrary bytes walked as an HA archive (seeds: archives made by the test encoder).
#include "formats/xel_ha.h"
#include "fuzz_seq_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzseq::Scratch scratch("ha");
  return fuzzseq::Walk<XEL_HA>(scratch, data, size, 20);
}
