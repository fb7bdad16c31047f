// Arbitrary bytes as an LZX stream: the first byte chooses the window
// (15..21 bits) and the frame count; the rest is cut into frames, each
// decoded with one call of 32 KiB output (the last call shorter), with a
// Reset between some of them. The decoder must never read or write outside
// its buffers, and a failed call ends the stream. Seeds in corpus/lzx/ are
// compressed sections of the help files in tests/fixtures/chm and the LZX
// data blocks of the cabinet fixtures; lzx_wrap_overlap is a window filled
// by a raw block, then matches whose source wraps round to the window's end
// and overlaps their destination (written by the test
// Lzx.MatchOverlappingItsSourceAcrossTheWindowEnd with XEL_LZX_WRITE_SEED).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/xel_lzx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static XELLZX lzx;
  const int bits = 15 + data[0] % 7;
  const int frames = 1 + (data[0] >> 3) % 4;
  const bool resets = (data[1] & 1) != 0;
  data += 2;
  size -= 2;
  if (lzx.Init(bits)) return 0;
  std::vector<std::uint8_t> out(XELLZX::kFrameSize);
  const std::size_t piece = size / static_cast<std::size_t>(frames) + 1;
  for (int f = 0; f < frames && size > 0; ++f) {
    const std::size_t n = f + 1 == frames ? size : std::min(piece, size);
    const int length = f + 1 == frames ? XELLZX::kFrameSize / 2 + static_cast<int>(n % 1000) : XELLZX::kFrameSize;
    if (resets && f > 0) lzx.Reset();
    if (lzx.Decompress(data, out.data(), length, static_cast<int>(n))) break;
    data += n;
    size -= n;
  }
  return 0;
}
