// Chunks for the library's pools of records and index nodes. A library of
// 10^5 books fills about a hundred megabytes of them at start-up: the large
// chunks are 2 MB huge pages where the system has them, so that filling them
// faults in a few dozen pages instead of tens of thousands (the option tree's
// store does the same). Chunks grow from 64 KB, so a small library stays small.
#pragma once
#include <cstddef>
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
