// Arbitrary bytes walked as an LZH archive (seeds: tests/fixtures/lzh).
#include "formats/xel_lzh.h"
#include "fuzz_seq_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzseq::Scratch scratch("lzh");
  return fuzzseq::Walk<XELLZH>(scratch, data, size, 24);
}
