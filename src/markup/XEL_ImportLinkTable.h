// The side records of an engine's tokens by 32-bit handle.
//
// A token names its side record (line, open element, style state, picture,
// link target) by a handle in its value field instead of a pointer of its
// own: a pointer would make every token, words and spaces included, 8 bytes
// larger for the few that have a record. The table is grown in pages, never
// moved, so that a text of millions of lines never holds two copies of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

class XELImportLinkTable {
 public:
  // A handle (at least 1) for the record, reusing a freed one first.
  std::uint32_t Add(void* record) {
    const Hold hold(*this);
    std::uint32_t handle = free_;
    if (handle != 0) {
      free_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Slot(handle)));
    } else {
      if (next_ == kNoMore) throw std::bad_alloc();
      handle = next_++;
      if ((handle >> kPageBits) >= pages_.size()) pages_.emplace_back(new void*[kPageSize]);
    }
    Slot(handle) = record;
    ++live_;
    return handle;
  }
  void* At(std::uint32_t handle) const { return pages_[handle >> kPageBits][handle & (kPageSize - 1)]; }
  void Set(std::uint32_t handle, void* record) {
    const Hold hold(*this);
    Slot(handle) = record;
  }
  // The handle may be given out again.
  void Remove(std::uint32_t handle) {
    const Hold hold(*this);
    Slot(handle) = reinterpret_cast<void*>(static_cast<std::uintptr_t>(free_));
    free_ = handle;
    // The engine was cleared: all pages but the first go back.
    if (--live_ == 0 && !shared_) Reset();
  }

  // While the blocks of a pass run on threads, their tokens are the
  // engine's own from the start and so are their records: the threads add
  // and drop handles here side by side. Each change then takes the lock,
  // and the list of pages first gets room for every page a handle can name,
  // so that a look-up on one thread never meets the list being moved by an
  // addition on another. Turned on before the threads start and off after
  // they are joined.
  void Share(bool on) {
    if (on) pages_.reserve(std::size_t{kNoMore} >> kPageBits);
    shared_ = on;
  }
  std::int64_t Live() const { return live_; }
  std::size_t Pages() const { return pages_.size(); }

 private:
  static constexpr unsigned kPageBits = 12;
  static constexpr std::uint32_t kPageSize = 1u << kPageBits;
  // A handle shares its token's 32-bit word with the kind: 27 bits.
  static constexpr std::uint32_t kNoMore = 1u << 27;
  // The lock while shared; nothing otherwise.
  class Hold {
   public:
    explicit Hold(XELImportLinkTable& table) : lock_(table.mutex_, std::defer_lock) {
      if (table.shared_) lock_.lock();
    }

   private:
    std::unique_lock<std::mutex> lock_;
  };
  void*& Slot(std::uint32_t handle) { return pages_[handle >> kPageBits][handle & (kPageSize - 1)]; }
  void Reset() {
    if (pages_.size() > 1) {
      pages_.resize(1);
      pages_.shrink_to_fit();
    }
    next_ = 1;
    free_ = 0;
  }

  // Slot 0 is never handed out: handle 0 names no record.
  std::vector<std::unique_ptr<void*[]>> pages_;
  std::uint32_t next_ = 1;
  // The freed handles, each slot holding the next one; 0 ends the list.
  std::uint32_t free_ = 0;
  std::int64_t live_ = 0;
  bool shared_ = false;
  std::mutex mutex_;
};
