#include "XEL_ImportPool.h"

#include <thread>

#include "core/XELMem.h"

namespace {

// Blocks per chunk: 64 KB of 64-byte records, fewer for larger ones.
constexpr std::size_t kChunkBytes = 64 * 1024;

class PoolLock {
 public:
  explicit PoolLock(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  ~PoolLock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag& flag_;
};

// Under AddressSanitizer every record is its own block, so that a record
// used after its deletion or never deleted is reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kDirect = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kDirect = true;
#else
constexpr bool kDirect = false;
#endif
#else
constexpr bool kDirect = false;
#endif

std::size_t RoundUp(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
  if (align < alignof(void*)) align = alignof(void*);
  if (size < sizeof(void*)) size = sizeof(void*);
  return (size + align - 1) / align * align;
}

}  // namespace

XELImportPoolBase::XELImportPoolBase(std::size_t blockSize, std::size_t alignment)
    : blockSize_(RoundUp(blockSize, alignment)) {}

std::size_t XELImportPoolBase::BlocksPerChunk() const {
  const std::size_t blocks = (kChunkBytes - RoundUp(sizeof(Chunk))) / blockSize_;
  return blocks < 16 ? 16 : blocks;
}

void XELImportPoolBase::AddChunk() {
  auto* chunk = static_cast<Chunk*>(XELAllocBlock(RoundUp(sizeof(Chunk)) + BlocksPerChunk() * blockSize_));
  chunk->next = firstChunk_;
  firstChunk_ = chunk;
  ++chunks_;
  // New blocks are handed out from the chunk's start as they are needed.
  bump_ = reinterpret_cast<std::uint8_t*>(chunk) + RoundUp(sizeof(Chunk));
  bumpEnd_ = bump_ + BlocksPerChunk() * blockSize_;
}

void XELImportPoolBase::ReleaseChunks() {
  // Every block is free: keep one chunk so that a record made and dropped
  // again and again does not take a chunk from the system each time.
  while (firstChunk_ != nullptr && firstChunk_->next != nullptr) {
    Chunk* next = firstChunk_->next;
    XELFreeBlock(firstChunk_);
    firstChunk_ = next;
  }
  chunks_ = firstChunk_ != nullptr ? 1 : 0;
  free_ = nullptr;
  bump_ = bumpEnd_ = nullptr;
  if (firstChunk_ != nullptr) {
    bump_ = reinterpret_cast<std::uint8_t*>(firstChunk_) + RoundUp(sizeof(Chunk));
    bumpEnd_ = bump_ + BlocksPerChunk() * blockSize_;
  }
}

void XELImportPoolBase::Trim() {
  PoolLock hold(lock_);
  if (live_ != 0) return;
  ReleaseChunks();
  if (firstChunk_ != nullptr) XELFreeBlock(firstChunk_);
  firstChunk_ = nullptr;
  chunks_ = 0;
  free_ = nullptr;
  bump_ = bumpEnd_ = nullptr;
}

void* XELImportPoolBase::Alloc() {
  PoolLock hold(lock_);
  if (kDirect) {
    ++live_;
    return XELAllocBlock(blockSize_);
  }
  ++live_;
  if (free_ != nullptr) {
    FreeBlock* block = free_;
    free_ = block->next;
    return block;
  }
  if (bump_ == bumpEnd_) AddChunk();
  void* block = bump_;
  bump_ += blockSize_;
  return block;
}

void XELImportPoolBase::Free(void* block) {
  if (block == nullptr) return;
  PoolLock hold(lock_);
  if (kDirect) {
    --live_;
    XELFreeBlock(block);
    return;
  }
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_;
  free_ = freed;
  if (--live_ == 0) ReleaseChunks();
}
