// The body of the two HA decoder fuzz targets: arbitrary bytes decoded as a
// stream. The decoder must end (at its end symbol, or with an error when the
// data runs out) without reading or writing outside its arrays; output
// beyond 64 KiB stands for the size limit the reader sets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/xel_ha.h"

namespace fuzzha {

struct Bounded : XELByteSink {
  std::uint64_t total = 0;
  void Put(const std::uint8_t*, std::uint32_t count) override {
    total += count;
    if (total > (64u << 10)) throw XELDecodeError{"fuzz", "output beyond the limit"};
  }
};

template <class Decoder>
int Decode(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static Decoder decoder;
  Bounded sink;
  XELMemorySource source(data, static_cast<std::uint32_t>(size));
  try {
    decoder.Decode(source, sink);
  } catch (const XELDecodeError&) {
  }
  return 0;
}

}  // namespace fuzzha
