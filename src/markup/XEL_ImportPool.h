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

class XELImportPoolBase {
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

  // Blocks handed out and not yet freed; chunks held.
  std::int64_t LiveBlocks() const { return live_; }
  std::int32_t ChunkCount() const { return chunks_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
  };
  std::size_t BlocksPerChunk() const;
  void AddChunk();
  void ReleaseChunks();

  std::size_t blockSize_;
  FreeBlock* free_ = nullptr;
  // The part of the newest chunk not handed out yet.
  std::uint8_t* bump_ = nullptr;
  std::uint8_t* bumpEnd_ = nullptr;
  Chunk* firstChunk_ = nullptr;
  std::int32_t chunks_ = 0;
  std::int64_t live_ = 0;
  std::atomic_flag lock_;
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
