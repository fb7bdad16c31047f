// Chunks for the library's pools of records and index nodes. A library of
// 10^5 books fills about a hundred megabytes of them at start-up: the large
// chunks are 2 MB huge pages where the system has them, so that filling them
// faults in a few dozen pages instead of tens of thousands (the option tree's
// store does the same). Chunks grow from 64 KB, so a small library stays small.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

class XELPoolChunks {
 public:
  XELPoolChunks() = default;
  ~XELPoolChunks() { Release(); }
  XELPoolChunks(const XELPoolChunks&) = delete;
  XELPoolChunks& operator=(const XELPoolChunks&) = delete;

  // A new chunk of at least `least` bytes; its size goes to `bytes`.
  char* Take(std::size_t least, std::size_t& bytes);
  // Gives every chunk back; the next one starts small again.
  void Release();

  // One chunk of exactly `bytes`, for owners that keep their own list, and
  // its return (`fromNew` as Allocate set it).
  static char* Allocate(std::size_t bytes, bool& fromNew);
  static void Free(void* block, bool fromNew);
  // The size of an owner's next chunk after `count` chunks, at least `least`.
  static std::size_t NextSize(std::size_t count, std::size_t least);

 private:
  struct Chunk {
    void* block;
    bool fromNew;
  };
  std::vector<Chunk> chunks_;
};

// The allocator of the library's large arrays (the indexes' slot tables):
// one of several megabytes comes in 2 MB pages where the system offers
// them, so that filling it at start-up faults in a few pages instead of
// thousands. Smaller arrays come from the ordinary heap.
template <typename T>
struct XELPoolArrayAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kLarge = std::size_t{4} << 20;

  XELPoolArrayAllocator() = default;
  template <typename U>
  XELPoolArrayAllocator(const XELPoolArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) throw std::bad_alloc();
    // Only advice: without large pages the array works the same.
    madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLarge) {
      std::allocator<T>().deallocate(block, n);
      return;
    }
    std::free(block);
  }
  template <typename U>
  bool operator==(const XELPoolArrayAllocator<U>&) const noexcept {
    return true;
  }
};
