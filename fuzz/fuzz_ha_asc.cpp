// Arbitrary bytes decoded as an HA ASC stream (seeds: streams of the test
// encoder, tests/formats/ha_encoder.h).
#include "fuzz_ha_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzha::Decode<XELHaAscDecoder>(data, size);
}
