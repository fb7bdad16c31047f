// The container's own bzip2 block decoder against libbz2 on arbitrary
// bytes: whenever it takes a stream, libbz2 must take it too and give the
// same bytes; it never writes past the room it is given. The first three
// bytes name the room (how many bytes the caller expects; only the low 16
// bits count, so that a run does not spend its time clearing megabytes of
// room, and blocks of up to 64 KB still reach every path); the rest is the
// payload. Seeds in corpus/bzip_block/ are packed by Debian's
// bzip2 at levels 1 and 9 (see README.bzip_block.md), each behind the three
// bytes of its length.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "XEL_BlockDecoder.h"
#include "XEL_ContainerFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t expected = (std::size_t{data[0]} << 16 | std::size_t{data[1]} << 8 | data[2]) & 0xFFFF;
  const std::uint8_t* payload = data + 3;
  const std::size_t length = size - 3;

  std::vector<std::uint8_t> library(expected + 1);
  unsigned int made = static_cast<unsigned int>(library.size());
  const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(library.data()), &made,
                                           const_cast<char*>(reinterpret_cast<const char*>(payload)),
                                           static_cast<unsigned int>(length), 0, 0);
  const bool libraryTakes = r == BZ_OK && made == expected;

  std::vector<std::uint8_t> mine(expected + 1, 0x5A);
  if (XELBlockDecoder::Decode(payload, length, mine.data(), expected)) {
    if (!libraryTakes || std::memcmp(mine.data(), library.data(), expected) != 0) std::abort();
  }
  if (mine[expected] != 0x5A) std::abort();

  // The container's entry gives libbz2's verdict either way.
  std::vector<std::uint8_t> back(expected + 1);
  const bool ok = XELContainerFormat::Decompress(payload, static_cast<std::uint32_t>(length), back.data(),
                                                 static_cast<std::uint32_t>(expected));
  if (ok != libraryTakes) std::abort();
  if (ok && std::memcmp(back.data(), library.data(), expected) != 0) std::abort();
  return 0;
}
