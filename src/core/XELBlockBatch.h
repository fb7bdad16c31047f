// A thread's share of a shared block allocator.
//
// Threads that make small records side by side would meet at the shared
// allocator's lock for every record. Instead a thread takes blocks of one
// size many at a time under one hold of the lock and hands them out without
// it; what it did not use goes back under one hold when it is done. Until
// then those blocks count as in use.
//
// A batch holds blocks freed before, linked through their first bytes, and
// then untouched ones of the allocator's newest chunk as a range, whose pages
// are first written by the thread that uses them, outside the lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct XELBlockBatch {
  // Blocks a thread takes at a time.
  static constexpr int kBlocks = 256;

  // A block may be only 2-byte aligned: the link is copied, not stored
  // through a pointer.
  static void* NextOf(const void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
  }
  static void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

  bool Empty() const { return list == nullptr && bump == bumpEnd; }

  // One block of `blockSize` bytes; the batch must not be empty.
  void* Take(std::size_t blockSize) {
    if (list != nullptr) {
      void* block = list;
      list = NextOf(block);
      return block;
    }
    void* block = bump;
    bump += blockSize;
    return block;
  }

  // Hands every block left to `put` and forgets them.
  template <class Put>
  void GiveBack(std::size_t blockSize, Put put) {
    while (list != nullptr) {
      void* block = list;
      list = NextOf(block);
      put(block);
    }
    for (; bump != bumpEnd; bump += blockSize) put(bump);
    bump = bumpEnd = nullptr;
  }

  void* list = nullptr;
  std::uint8_t* bump = nullptr;
  std::uint8_t* bumpEnd = nullptr;
};
