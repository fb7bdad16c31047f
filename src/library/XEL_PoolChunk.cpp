#include "XEL_PoolChunk.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

char* XELPoolChunks::Take(std::size_t least, std::size_t& bytes) {
  bytes = std::max(nextBytes_ == 0 ? kFirstChunk : nextBytes_, least);
  nextBytes_ = std::min(bytes * 2, kHugePage);
  const bool huge = bytes == kHugePage;
  void* block = huge ? std::aligned_alloc(kHugePage, kHugePage) : std::malloc(bytes);
  bool fromNew = false;
  if (block != nullptr) {
    if (huge) madvise(block, kHugePage, MADV_HUGEPAGE);
  } else {
    // Out of memory goes the program's way (its operator new ends the
    // process in order where it is told to).
    block = ::operator new(bytes);
    fromNew = true;
  }
  chunks_.push_back({block, fromNew});
  return static_cast<char*>(block);
}

void XELPoolChunks::Release() {
  for (const Chunk& chunk : chunks_) {
    if (chunk.fromNew)
      ::operator delete(chunk.block);
    else
      std::free(chunk.block);
  }
  chunks_.clear();
  nextBytes_ = 0;
}
