// Fixed-size block pools for the import engine's records.
//
// A 10 MB text becomes millions of tokens, each one small record; taking
// each from the process allocator would cost a call and a header per token.
// Records of one size share a pool of blocks carved from chunks; a freed
// block goes on a free list and is reused first. When the last block of a
// pool is freed (the engine was cleared) all chunks but one go back to the
// process allocator, so a finished import leaves little memory behind.
//
// The pools are shared by every engine of the process and guarded by a spin
// lock; the engine itself runs on one thread, so the lock is never contended.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// The blocks of a pool: the free list, reused first, and the part of the
// newest chunk not handed out yet.
class XELImportBlocks {
 public:
  // Blocks handed out and not yet freed; chunks held.
  std::int64_t LiveBlocks() const { return live_; }
  std::int32_t ChunkCount() const { return chunks_; }

 protected:
  XELImportBlocks(std::size_t blockSize, std::size_t alignment);
  // No free block and nothing left of the newest chunk.
  bool NeedChunk() const { return free_ == nullptr && bump_ == bumpEnd_; }
  // The chunk's room from `begin` becomes the part to hand out.
  void CarveFrom(std::uint8_t* begin, std::size_t bytes);
  // A block, after NeedChunk() said there is one.
  void* Take();
  void Put(void* block);
  // Forgets the free list and the rest of the newest chunk.
  void Forget();

  std::size_t blockSize_;
  std::int32_t chunks_ = 0;
  std::int64_t live_ = 0;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* free_ = nullptr;
  std::uint8_t* bump_ = nullptr;
  std::uint8_t* bumpEnd_ = nullptr;
};

class XELImportPoolBase : public XELImportBlocks {
 public:
  // Blocks are aligned for the record type only: a token of 48 bytes takes
  // 48, not the 64 that the alignment of any type would make of it.
  XELImportPoolBase(std::size_t blockSize, std::size_t alignment);
  XELImportPoolBase(const XELImportPoolBase&) = delete;
  XELImportPoolBase& operator=(const XELImportPoolBase&) = delete;

  void* Alloc();
  void Free(void* block);
  // Gives the last chunk back when no block is in use.
  void Trim();

 private:
  struct Chunk {
    Chunk* next;
  };
  std::size_t BlocksPerChunk() const;
  void AddChunk();
  void ReleaseChunks();

  Chunk* firstChunk_ = nullptr;
  std::atomic_flag lock_;
};

// The blocks of one engine's records, from chunks aligned to their own size
// that begin with the pool's address: a block finds its pool, and so the
// engine, from its own address. A text has a record per word and per run of
// spaces; a field naming the engine in each of them would be a sixth of the
// token list's memory. The engine runs on one thread: no lock.
class XELImportOwnedPool : public XELImportBlocks {
 public:
  XELImportOwnedPool(std::size_t blockSize, std::size_t alignment, void* owner);
  XELImportOwnedPool(const XELImportOwnedPool&) = delete;
  XELImportOwnedPool& operator=(const XELImportOwnedPool&) = delete;
  // Every block must have been freed.
  ~XELImportOwnedPool();

  void* Alloc();
  // Back to the pool the block came from.
  static void Free(void* block);
  // The owner given to the pool the block came from.
  static void* OwnerOf(const void* block);

  // Chunk size and alignment. Pages of a chunk are touched only as its
  // blocks are handed out, so a large chunk costs a small engine nothing.
  static constexpr std::size_t kChunkBytes = 256 * 1024;

 private:
  struct Chunk {
    Chunk* next;
    XELImportOwnedPool* pool;
  };
  static std::size_t HeaderBytes();
  void AddChunk();
  void ReleaseChunks(bool keepOne);
  void FreeHere(void* block);

  void* owner_;
  Chunk* firstChunk_ = nullptr;
};

// The pool of one record type; one per type, alive for the whole process.
template <class Record>
XELImportPoolBase& XELImportPoolOf() {
  static XELImportPoolBase pool(sizeof(Record), alignof(Record));
  return pool;
}

// Puts a record type's new and delete on its pool.
#define XEL_IMPORT_POOLED(Record)                    \
  static void* operator new(std::size_t) {           \
    return XELImportPoolOf<Record>().Alloc();        \
  }                                                  \
  static void operator delete(void* block) {         \
    XELImportPoolOf<Record>().Free(block);           \
  }                                                  \
  static void* operator new[](std::size_t) = delete; \
  static void operator delete[](void*) = delete
