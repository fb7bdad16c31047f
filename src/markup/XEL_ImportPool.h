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
#include <mutex>

struct XELBlockBatch;

// Under AddressSanitizer every record is its own block, so that a record
// used after its deletion or never deleted is reported.
#if defined(__SANITIZE_ADDRESS__)
#define XEL_IMPORT_POOL_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XEL_IMPORT_POOL_DIRECT 1
#endif
#endif
#ifndef XEL_IMPORT_POOL_DIRECT
#define XEL_IMPORT_POOL_DIRECT 0
#endif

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
  bool HasFreeBlocks() const { return free_ != nullptr; }
  // Up to `count` blocks of the newest chunk's rest, never handed out, as
  // the range from the result to `end`; they count as in use.
  std::uint8_t* TakeRange(std::size_t count, std::uint8_t*& end);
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

  // While a Batch of a pool is alive on a thread, that thread's records of
  // the pool come from blocks it takes many at a time, so that threads
  // making records side by side do not meet at the lock for every record.
  // The blocks it took and did not use go back when it ends; until then
  // they count as in use.
  class Batch {
   public:
    explicit Batch(XELImportPoolBase& pool);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    void* outer_;  // the batch it hides on this thread
  };

 private:
  struct Chunk {
    Chunk* next;
  };
  // Up to `count` blocks for this thread's batch under one lock hold: freed
  // ones as a linked list, else untouched ones of the newest chunk as a
  // range; and a batch's blocks back under one.
  void TakeMany(int count);
  void PutMany(XELBlockBatch& blocks);
  std::size_t BlocksPerChunk() const;
  void AddChunk();
  void ReleaseChunks();

  Chunk* firstChunk_ = nullptr;
  // A mutex, not a spin: a thread that finds the lock held sleeps until it
  // is let go, and burns nothing while its holder waits for a core.
  std::mutex lock_;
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

  // Blocks made on another thread for this pool's owner: a pool lent to
  // `home` (before its first block) marks its blocks as home's, so their
  // owner is home's owner from the start and a block freed later goes back
  // to home; home.Adopt then takes over the lent pool's chunks and count,
  // on home's thread, once the other thread is done with it.
  // `prefault`: the pages of the lent pool's chunks are made present as
  // they are mapped (for a pool that fills them).
  void LendTo(XELImportOwnedPool* home, bool prefault = true) {
    home_ = home;
    prefault_ = prefault;
  }
  void Adopt(XELImportOwnedPool& lent);

  // Chunk size and alignment. Pages of a chunk are touched only as its
  // blocks are handed out, so a large chunk costs a small engine nothing.
  static constexpr std::size_t kChunkBytes = 256 * 1024;

  // A block's 32-bit name: the number of its chunk in a table of the whole
  // process and its place in the chunk. Tokens link each other by name, half
  // the size of a pointer. Slot 0 of a chunk is its header, so 0 names no
  // block. Blocks of at least 16 bytes have at most 2^14 places in a chunk,
  // which leaves 2^18 chunks: 64 GB of blocks. (Not used under
  // AddressSanitizer, where a block is not in a chunk.)
  static constexpr unsigned kPlaceBits = 14;
  static constexpr std::size_t kMinNamedBlock = kChunkBytes >> kPlaceBits;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kPlaceBits);
  template <std::size_t BlockSize>
  static std::uint32_t NameOf(const void* block) {
    static_assert(BlockSize >= kMinNamedBlock);
    if (block == nullptr) return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t base = address & ~(std::uintptr_t{kChunkBytes} - 1);
    return (reinterpret_cast<const Chunk*>(base)->number << kPlaceBits) |
           static_cast<std::uint32_t>((address - base) / BlockSize);
  }
  template <std::size_t BlockSize>
  static void* BlockNamed(std::uint32_t name) {
    if (name == 0) return nullptr;
    return chunkTable_[name >> kPlaceBits] + (name & ((1u << kPlaceBits) - 1)) * BlockSize;
  }

 private:
  struct Chunk {
    Chunk* next;
    XELImportOwnedPool* pool;
    std::uint32_t number;  // its entry in chunkTable_
  };
  // Chunk addresses by number, for every engine of the process; an entry is
  // written before any block of its chunk is handed out, by the thread that
  // then uses the blocks.
  static std::uint8_t* chunkTable_[kMaxChunks];
  static std::uint32_t TakeChunkNumber(std::uint8_t* chunk);
  static void GiveChunkNumber(std::uint32_t number);
  static std::size_t HeaderBytes();
  std::size_t FirstBlockOffset() const;
  void AddChunk();
  void ReleaseChunks(bool keepOne);
  void FreeHere(void* block);

  XELImportOwnedPool* Marked() { return home_ != nullptr ? home_ : this; }

  // Chunks are mapped several at a time (each mapping and unmapping holds
  // up the page faults of the process's other threads): those not handed
  // out yet, untouched.
  static constexpr std::size_t kChunksPerMap = 8;
  void UnmapReserve();
  std::uint8_t* reserve_ = nullptr;
  std::size_t reserveChunks_ = 0;

  void* owner_;
  XELImportOwnedPool* home_ = nullptr;
  bool prefault_ = false;
  Chunk* firstChunk_ = nullptr;
};

// The pool of one record type; one per type, alive for the whole process.
template <class Record>
XELImportPoolBase& XELImportPoolOf() {
  static XELImportPoolBase pool(sizeof(Record), alignof(Record));
  return pool;
}

// Puts a record type's new and delete on the blocks of its engine's own
// pool (XELImportOwnedPool): a record is made with `new (engine) Record`
// and finds the engine from its address. The engine defines the new.
#define XEL_IMPORT_OWNED_POOLED(Engine)                        \
  static void* operator new(std::size_t size, Engine* engine); \
  static void operator delete(void* block) {                   \
    XELImportOwnedPool::Free(block);                           \
  }                                                            \
  static void operator delete(void* block, Engine*) {          \
    XELImportOwnedPool::Free(block);                           \
  }                                                            \
  static void* operator new(std::size_t) = delete;             \
  static void* operator new[](std::size_t) = delete;           \
  static void operator delete[](void*) = delete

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
