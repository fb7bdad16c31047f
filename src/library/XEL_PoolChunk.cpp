/*
 * Hands out raw memory in blocks that double from 64 KB up to 2 MB, keeping beside each block a
 * flag for the allocator it came from, since Free must give it back to the same one.
 */
#include "XEL_PoolChunk.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

char* XELPoolChunks::Allocate(std::size_t bytes, bool& fromNew) {
  const bool huge = bytes == kHugePage;
  void* block = huge ? std::aligned_alloc(kHugePage, kHugePage) : std::malloc(bytes);
  fromNew = false;
  if (block != nullptr) {
    if (huge) madvise(block, kHugePage, MADV_HUGEPAGE);
  } else {
    // Out of memory goes the program's way (its operator new ends the
    // process in order where it is told to).
    block = ::operator new(bytes);
    fromNew = true;
  }
  return static_cast<char*>(block);
}

void XELPoolChunks::Free(void* block, bool fromNew) {
  if (fromNew)
    ::operator delete(block);
  else
    std::free(block);
}

std::size_t XELPoolChunks::NextSize(std::size_t count, std::size_t least) {
  std::size_t bytes = kFirstChunk;
  // With `count` 0 the size is 64 KB, with 3 it is 512 KB and from 5 on it stays at 2 MB. A
  // `least` above that is returned as it is, and Allocate then takes such a block from malloc
  // without the huge page advice.
  for (std::size_t i = 0; i < count && bytes < kHugePage; ++i) bytes *= 2;
  return std::max(bytes, least);
}

char* XELPoolChunks::Take(std::size_t least, std::size_t& bytes) {
  bytes = NextSize(chunks_.size(), least);
  bool fromNew = false;
  char* block = Allocate(bytes, fromNew);
  chunks_.push_back({block, fromNew});
  return block;
}

void XELPoolChunks::Release() {
  for (const Chunk& chunk : chunks_) Free(chunk.block, chunk.fromNew);
  chunks_.clear();
}
