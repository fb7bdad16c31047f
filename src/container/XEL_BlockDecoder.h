#pragma once
// A decoder of the bzip2 streams the container's clusters hold, for the
// common case only: libbz2 reads its Huffman codes a bit at a time through a
// resumable state machine, which makes it the bulk of a whole book's read.
// This one decodes the codes through lookup tables, keeps the block in one
// 32-bit array for the inverse transform and writes the final run-length
// step straight into the caller's buffer.
//
// It accepts a stream only when every block's check value and the stream's
// match and nothing in it is out of the ordinary; anything else (randomised
// blocks, a code that is not a complete prefix code, any inconsistency) is
// left to libbz2, which then gives its own verdict. So its answers are
// libbz2's.
#include <cstddef>
#include <cstdint>

namespace XELBlockDecoder {

// Where the working array (4 bytes for every byte of the block size the
// stream's header names, at most 3.6 MB) comes from and goes back to.
struct Memory {
  void* (*take)(void* opaque, std::size_t bytes) = nullptr;
  void (*give)(void* opaque, void* p) = nullptr;
  void* opaque = nullptr;
};

// True when src[0..length) is a bzip2 stream that decodes to exactly
// `expected` bytes, now in dest. False: undecided (dest holds anything;
// nothing is ever written past dest + expected).
bool Decode(const std::uint8_t* src, std::size_t length, std::uint8_t* dest, std::size_t expected,
            const Memory* memory = nullptr);

}  // namespace XELBlockDecoder
