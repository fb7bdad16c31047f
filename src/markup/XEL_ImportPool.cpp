#include "XEL_ImportPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/XELBlockBatch.h"
#include "core/XELMem.h"

namespace {

// Blocks per chunk: 64 KB of 64-byte records, fewer for larger ones.
constexpr std::size_t kChunkBytes = 64 * 1024;

using PoolLock = std::lock_guard<std::mutex>;

constexpr bool kDirect = XEL_IMPORT_POOL_DIRECT != 0;

// The pool whose Batch is the innermost on this thread, and the blocks the
// batch has left.
struct ThreadBatch {
  XELImportPoolBase* pool = nullptr;
  XELBlockBatch blocks;
};
thread_local ThreadBatch threadBatch;

std::size_t RoundUp(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
  if (align < alignof(void*)) align = alignof(void*);
  if (size < sizeof(void*)) size = sizeof(void*);
  return (size + align - 1) / align * align;
}

}  // namespace

XELImportBlocks::XELImportBlocks(std::size_t blockSize, std::size_t alignment)
    : blockSize_(RoundUp(blockSize, alignment)) {}

void XELImportBlocks::CarveFrom(std::uint8_t* begin, std::size_t bytes) {
  // New blocks are handed out from the chunk's start as they are needed.
  bump_ = begin;
  bumpEnd_ = begin + bytes / blockSize_ * blockSize_;
}

void* XELImportBlocks::Take() {
  ++live_;
  if (free_ != nullptr) {
    FreeBlock* block = free_;
    free_ = block->next;
    return block;
  }
  void* block = bump_;
  bump_ += blockSize_;
  return block;
}

std::uint8_t* XELImportBlocks::TakeRange(std::size_t count, std::uint8_t*& end) {
  std::uint8_t* const begin = bump_;
  const std::size_t taken = std::min(count, static_cast<std::size_t>(bumpEnd_ - bump_) / blockSize_);
  bump_ += taken * blockSize_;
  live_ += static_cast<std::int64_t>(taken);
  end = bump_;
  return begin;
}

void XELImportBlocks::Put(void* block) {
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_;
  free_ = freed;
  --live_;
}

void XELImportBlocks::Forget() {
  free_ = nullptr;
  bump_ = bumpEnd_ = nullptr;
}

XELImportPoolBase::XELImportPoolBase(std::size_t blockSize, std::size_t alignment)
    : XELImportBlocks(blockSize, alignment) {}

std::size_t XELImportPoolBase::BlocksPerChunk() const {
  const std::size_t blocks = (kChunkBytes - RoundUp(sizeof(Chunk))) / blockSize_;
  return blocks < 16 ? 16 : blocks;
}

void XELImportPoolBase::AddChunk() {
  auto* chunk = static_cast<Chunk*>(XELAllocBlock(RoundUp(sizeof(Chunk)) + BlocksPerChunk() * blockSize_));
  chunk->next = firstChunk_;
  firstChunk_ = chunk;
  ++chunks_;
  CarveFrom(reinterpret_cast<std::uint8_t*>(chunk) + RoundUp(sizeof(Chunk)), BlocksPerChunk() * blockSize_);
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
  Forget();
  if (firstChunk_ != nullptr)
    CarveFrom(reinterpret_cast<std::uint8_t*>(firstChunk_) + RoundUp(sizeof(Chunk)), BlocksPerChunk() * blockSize_);
}

void XELImportPoolBase::Trim() {
  PoolLock hold(lock_);
  if (live_ != 0) return;
  ReleaseChunks();
  if (firstChunk_ != nullptr) XELFreeBlock(firstChunk_);
  firstChunk_ = nullptr;
  chunks_ = 0;
  Forget();
}

void* XELImportPoolBase::Alloc() {
  if (!kDirect && threadBatch.pool == this) {
    if (threadBatch.blocks.Empty()) TakeMany(XELBlockBatch::kBlocks);
    return threadBatch.blocks.Take(blockSize_);
  }
  PoolLock hold(lock_);
  if (kDirect) {
    ++live_;
    return XELAllocBlock(blockSize_);
  }
  if (NeedChunk()) AddChunk();
  return Take();
}

void XELImportPoolBase::Free(void* block) {
  if (block == nullptr) return;
  PoolLock hold(lock_);
  if (kDirect) {
    --live_;
    XELFreeBlock(block);
    return;
  }
  Put(block);
  if (live_ == 0) ReleaseChunks();
}

void XELImportPoolBase::TakeMany(int count) {
  PoolLock hold(lock_);
  XELBlockBatch& blocks = threadBatch.blocks;
  if (!HasFreeBlocks()) {
    if (NeedChunk()) AddChunk();
    blocks.bump = TakeRange(static_cast<std::size_t>(count), blocks.bumpEnd);
    return;
  }
  for (int i = 0; i < count && HasFreeBlocks(); ++i) {
    void* block = Take();
    XELBlockBatch::SetNext(block, blocks.list);
    blocks.list = block;
  }
}

void XELImportPoolBase::PutMany(XELBlockBatch& blocks) {
  if (blocks.Empty()) return;
  PoolLock hold(lock_);
  blocks.GiveBack(blockSize_, [this](void* block) { Put(block); });
  if (live_ == 0) ReleaseChunks();
}

XELImportPoolBase::Batch::Batch(XELImportPoolBase& pool) : outer_(new ThreadBatch(threadBatch)) {
  threadBatch = ThreadBatch{&pool, XELBlockBatch{}};
}

XELImportPoolBase::Batch::~Batch() {
  threadBatch.pool->PutMany(threadBatch.blocks);
  threadBatch = *static_cast<ThreadBatch*>(outer_);
  delete static_cast<ThreadBatch*>(outer_);
}

// --- Pools of one engine --------------------------------------------------------

// Under AddressSanitizer each block is its own allocation again, behind a
// header that names its pool; otherwise the header is the chunk's.
std::size_t XELImportOwnedPool::HeaderBytes() {
  return RoundUp(kDirect ? sizeof(XELImportOwnedPool*) : sizeof(Chunk));
}

// A chunk's blocks start at a whole number of blocks from its start, so a
// block's place is its offset divided by the block size.
std::size_t XELImportOwnedPool::FirstBlockOffset() const {
  return (HeaderBytes() + blockSize_ - 1) / blockSize_ * blockSize_;
}

XELImportOwnedPool::XELImportOwnedPool(std::size_t blockSize, std::size_t alignment, void* owner)
    : XELImportBlocks(blockSize, alignment), owner_(owner) {}

XELImportOwnedPool::~XELImportOwnedPool() {
  ReleaseChunks(false);
}

namespace {

// Chunks aligned to their size (`length` bytes of them), straight from the system: the process
// allocator would put each one in a mapping of twice its size, partly
// touched, or keep the unaligned rest for other blocks.
void* MapAlignedChunk(std::size_t size, std::size_t length) {
  void* raw = mmap(nullptr, length + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t{size} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + size;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

std::uint8_t* XELImportOwnedPool::chunkTable_[XELImportOwnedPool::kMaxChunks];

namespace {

// Chunk numbers given back, reused first; numbers never handed out start at
// `nextChunkNumber`.
std::mutex chunkNumberLock;
std::vector<std::uint32_t> freeChunkNumbers;
std::uint32_t nextChunkNumber = 0;

}  // namespace

std::uint32_t XELImportOwnedPool::TakeChunkNumber(std::uint8_t* chunk) {
  std::lock_guard hold(chunkNumberLock);
  std::uint32_t number;
  if (!freeChunkNumbers.empty()) {
    number = freeChunkNumbers.back();
    freeChunkNumbers.pop_back();
  } else {
    if (nextChunkNumber == kMaxChunks) throw std::bad_alloc();
    number = nextChunkNumber++;
  }
  chunkTable_[number] = chunk;
  return number;
}

void XELImportOwnedPool::GiveChunkNumber(std::uint32_t number) {
  std::lock_guard hold(chunkNumberLock);
  chunkTable_[number] = nullptr;
  freeChunkNumbers.push_back(number);
}

void XELImportOwnedPool::AddChunk() {
  if (reserveChunks_ == 0) {
    reserve_ = static_cast<std::uint8_t*>(MapAlignedChunk(kChunkBytes, kChunksPerMap * kChunkBytes));
    reserveChunks_ = kChunksPerMap;
  }
  void* memory = reserve_;
#ifdef MADV_POPULATE_WRITE
  // A lent pool makes a block of a long run's tokens on a thread beside
  // others: its pages are made present in one call instead of a fault
  // each. (Kernels without it fault as before.) Chunk by chunk as they are
  // handed out: a whole mapping ahead would leave up to seven chunks'
  // pages present and unused in every block until the import ends them.
  if (home_ != nullptr && prefault_) madvise(memory, kChunkBytes, MADV_POPULATE_WRITE);
#endif
  reserve_ += kChunkBytes;
  --reserveChunks_;
  auto* chunk = static_cast<Chunk*>(memory);
  try {
    chunk->number = TakeChunkNumber(static_cast<std::uint8_t*>(memory));
  } catch (...) {
    munmap(memory, kChunkBytes);
    throw;
  }
  chunk->next = firstChunk_;
  chunk->pool = Marked();
  firstChunk_ = chunk;
  ++chunks_;
  CarveFrom(static_cast<std::uint8_t*>(memory) + FirstBlockOffset(), kChunkBytes - FirstBlockOffset());
}

void XELImportOwnedPool::UnmapReserve() {
  if (reserveChunks_ > 0) munmap(reserve_, reserveChunks_ * kChunkBytes);
  reserve_ = nullptr;
  reserveChunks_ = 0;
}

void XELImportOwnedPool::ReleaseChunks(bool keepOne) {
  UnmapReserve();
  // The chunks of one mapping were handed out one after another, so the
  // list (newest first) holds runs of neighbours: each run goes back in one
  // call. Every unmapping stops the process's other threads to flush their
  // address caches; one a chunk was most of emptying a large engine.
  std::uintptr_t runStart = 0;
  std::uintptr_t runEnd = 0;
  while (firstChunk_ != nullptr && (!keepOne || firstChunk_->next != nullptr)) {
    Chunk* next = firstChunk_->next;
    GiveChunkNumber(firstChunk_->number);
    const auto at = reinterpret_cast<std::uintptr_t>(firstChunk_);
    if (runEnd != runStart && at + kChunkBytes == runStart) {
      runStart = at;
    } else if (runEnd != runStart && at == runEnd) {
      runEnd = at + kChunkBytes;
    } else {
      if (runEnd != runStart) munmap(reinterpret_cast<void*>(runStart), runEnd - runStart);
      runStart = at;
      runEnd = at + kChunkBytes;
    }
    firstChunk_ = next;
  }
  if (runEnd != runStart) munmap(reinterpret_cast<void*>(runStart), runEnd - runStart);
  chunks_ = firstChunk_ != nullptr ? 1 : 0;
  Forget();
  if (firstChunk_ != nullptr)
    CarveFrom(reinterpret_cast<std::uint8_t*>(firstChunk_) + FirstBlockOffset(), kChunkBytes - FirstBlockOffset());
}

void* XELImportOwnedPool::Alloc() {
  if (kDirect) {
    auto* memory = static_cast<std::uint8_t*>(XELAllocBlock(HeaderBytes() + blockSize_));
    *reinterpret_cast<XELImportOwnedPool**>(memory) = Marked();
    ++live_;
    return memory + HeaderBytes();
  }
  if (NeedChunk()) AddChunk();
  return Take();
}

void XELImportOwnedPool::FreeHere(void* block) {
  if (kDirect) {
    --live_;
    XELFreeBlock(static_cast<std::uint8_t*>(block) - HeaderBytes());
    return;
  }
  Put(block);
  // Every block is free (the engine was cleared): keep one chunk.
  if (live_ == 0) ReleaseChunks(true);
}

void XELImportOwnedPool::Free(void* block) {
  if (block == nullptr) return;
  XELImportOwnedPool* pool = nullptr;
  if (kDirect) {
    pool = *reinterpret_cast<XELImportOwnedPool**>(static_cast<std::uint8_t*>(block) - HeaderBytes());
  } else {
    pool = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1))->pool;
  }
  pool->FreeHere(block);
}

void* XELImportOwnedPool::OwnerOf(const void* block) {
  if (kDirect)
    return (*reinterpret_cast<XELImportOwnedPool* const*>(static_cast<const std::uint8_t*>(block) - HeaderBytes()))
        ->owner_;
  return reinterpret_cast<const Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1))->pool->owner_;
}

void XELImportOwnedPool::Adopt(XELImportOwnedPool& lent) {
  // The lent pool's chunks go behind this pool's newest one, which keeps
  // handing out its blocks; their headers already name this pool. What the
  // lent pool had not handed out of its newest chunk stays unused until the
  // chunks are released.
  if (firstChunk_ == nullptr) {
    firstChunk_ = lent.firstChunk_;
  } else {
    Chunk* tail = firstChunk_;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = lent.firstChunk_;
  }
  chunks_ += lent.chunks_;
  live_ += lent.live_;
  lent.firstChunk_ = nullptr;
  lent.chunks_ = 0;
  lent.live_ = 0;
  lent.Forget();
}
