#include "XELWideString.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "XELBlockBatch.h"
#include "XELMem.h"
#include "XELShortStrings.h"
#include "platform/win/win_codepage.h"

namespace {

constexpr std::size_t kHeader = sizeof(std::int32_t);

// A word of a text is mostly shorter than this: 4 + 2 * 17 + 2 = 40 bytes.
// A block is exactly the size of its string (an even number of bytes), so a
// size class is half the size: 4 (one unit) to 20.
constexpr std::int32_t kShortMaxUnits = 17;
constexpr unsigned kShortClasses = (kHeader + 2 * kShortMaxUnits + 2) / 2 + 1;

// Free blocks are linked through their first bytes (a block is only 2-byte
// aligned), as a thread's batch links them.
void* NextOf(const void* block) {
  return XELBlockBatch::NextOf(block);
}
void SetNext(void* block, void* next) {
  XELBlockBatch::SetNext(block, next);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShortBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kShortBlocks = false;
#else
constexpr bool kShortBlocks = true;
#endif
#else
constexpr bool kShortBlocks = true;
#endif

thread_local int shortScopes = 0;

// Blocks of every even size from 8 to 40 bytes carved from 64 KB chunks of
// the process allocator, each size with its own free list. The chunks but one go back
// when no block of any size is in use, so a finished import leaves little
// behind.
class ShortBlocks {
 public:
  void* Take(unsigned sizeClass) {
    XELSpinLock::Scoped hold(lock_);
    return TakeHeld(sizeClass);
  }

  // `count` blocks of one size under one hold of the lock, linked through
  // their first word in the order they were handed out; each counts as in
  // use until it comes back.
  void* TakeMany(unsigned sizeClass, int count) {
    XELSpinLock::Scoped hold(lock_);
    void* first = nullptr;
    void* last = nullptr;
    try {
      for (int i = 0; i < count; ++i) {
        void* block = TakeHeld(sizeClass);
        SetNext(block, nullptr);
        if (last != nullptr)
          SetNext(last, block);
        else
          first = block;
        last = block;
      }
    } catch (...) {
      // Out of memory part way: the blocks taken go back, or they would
      // count as in use for ever and keep their chunks.
      PutManyHeld(first, sizeClass);
      throw;
    }
    return first;
  }

  // What a thread's batch has left, back under one hold of the lock.
  void PutMany(XELBlockBatch& blocks, unsigned sizeClass) {
    if (blocks.Empty()) return;
    XELSpinLock::Scoped hold(lock_);
    blocks.GiveBack(2 * sizeClass, [&](void* block) { PutHeld(block, sizeClass); });
  }

  void Put(void* block, unsigned sizeClass) {
    XELSpinLock::Scoped hold(lock_);
    PutHeld(block, sizeClass);
  }

  std::int64_t Live() {
    XELSpinLock::Scoped hold(lock_);
    return live_;
  }
  std::int32_t Chunks() {
    XELSpinLock::Scoped hold(lock_);
    return chunkCount_;
  }

 private:
  void* TakeHeld(unsigned sizeClass) {
    void*& list = free_[sizeClass];
    if (list != nullptr) {
      void* block = list;
      list = NextOf(block);
      ++live_;
      return block;
    }
    const std::size_t size = 2 * sizeClass;
    if (bump_ + size > bumpEnd_) {
      auto* chunk = static_cast<Chunk*>(XELAllocBlock(kChunkBytes));
      chunk->next = chunks_;
      chunks_ = chunk;
      ++chunkCount_;
      bump_ = reinterpret_cast<std::uint8_t*>(chunk) + sizeof(Chunk);
      bumpEnd_ = reinterpret_cast<std::uint8_t*>(chunk) + kChunkBytes;
    }
    void* block = bump_;
    bump_ += size;
    // Counted only now: a chunk that could not be had hands out nothing.
    ++live_;
    return block;
  }

  void PutManyHeld(void* first, unsigned sizeClass) {
    for (void* block = first; block != nullptr;) {
      void* next = NextOf(block);
      PutHeld(block, sizeClass);
      block = next;
    }
  }

  void PutHeld(void* block, unsigned sizeClass) {
    SetNext(block, free_[sizeClass]);
    free_[sizeClass] = block;
    if (--live_ != 0) return;
    // Keep the newest chunk, so that a string made and freed again and
    // again does not take a chunk each time.
    while (chunks_->next != nullptr) {
      Chunk* next = chunks_->next;
      chunks_->next = next->next;
      XELFreeBlock(next);
    }
    chunkCount_ = 1;
    for (void*& list : free_) list = nullptr;
    bump_ = reinterpret_cast<std::uint8_t*>(chunks_) + sizeof(Chunk);
    bumpEnd_ = reinterpret_cast<std::uint8_t*>(chunks_) + kChunkBytes;
  }

  static constexpr std::size_t kChunkBytes = 64 * 1024;
  struct Chunk {
    Chunk* next;
  };
  XELSpinLockWord lock_{nullptr};
  void* free_[kShortClasses] = {};
  Chunk* chunks_ = nullptr;
  std::int32_t chunkCount_ = 0;
  std::uint8_t* bump_ = nullptr;
  std::uint8_t* bumpEnd_ = nullptr;
  std::int64_t live_ = 0;
};

// Never destroyed: a string freed by a static destructor still finds it.
ShortBlocks& Shorts() {
  static auto* blocks = new ShortBlocks();
  return *blocks;
}

// While a thread holds an XELShortStringBatch, its short strings come from
// blocks it took from the shared chunks a batch at a time, by size class:
// threads that make words side by side take the lock once per batch, not
// once per word. What is left goes back when the outermost batch ends.
struct ThreadShorts {
  XELBlockBatch free[kShortClasses];
  int batches = 0;
};
thread_local ThreadShorts threadShorts;

void* TakeShort(unsigned sizeClass) {
  if (threadShorts.batches == 0) return Shorts().Take(sizeClass);
  XELBlockBatch& blocks = threadShorts.free[sizeClass];
  if (blocks.Empty()) blocks.list = Shorts().TakeMany(sizeClass, XELBlockBatch::kBlocks);
  return blocks.Take(2 * sizeClass);
}

std::int32_t Clamp32(std::int64_t value) {
  return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

}  // namespace

// --- Block ------------------------------------------------------------------

void XELWideString::SetCount(char16_t* text, std::int32_t count) {
  const std::uint32_t old = HeaderOf(text);
  const std::uint32_t keep = (old & kMarkBits) == kMarkBits ? old & ~kShortCountMask : old & kPlacedBit;
  std::uint32_t header = keep | static_cast<std::uint32_t>(count);
  std::memcpy(reinterpret_cast<char*>(text) - kHeader, &header, kHeader);
  text[count] = 0;
}

char16_t* XELWideString::NewBlock(std::int32_t n) {
  const std::size_t bytes = kHeader + 2 * static_cast<std::size_t>(n) + 2;
  if (kShortBlocks && shortScopes > 0 && n <= kShortMaxUnits) {
    const auto sizeClass = static_cast<std::uint32_t>(bytes / 2);
    auto* block = static_cast<char*>(TakeShort(sizeClass));
    const std::uint32_t header = kMarkBits | (sizeClass << kShortClassShift) | static_cast<std::uint32_t>(n);
    std::memcpy(block, &header, kHeader);
    auto* text = reinterpret_cast<char16_t*>(block + kHeader);
    text[n] = 0;
    return text;
  }
  auto* block = static_cast<char*>(XELAllocBlock(bytes));
  auto* text = reinterpret_cast<char16_t*>(block + kHeader);
  std::memcpy(block, &n, kHeader);  // a fresh block holds no placed mark
  text[n] = 0;
  return text;
}

char16_t* XELWideString::CopyBlock(const char16_t* text) {
  std::int32_t count = CountOf(text);
  char16_t* copy = NewBlock(count);
  XELMem::Copy(copy, text, 2 * static_cast<std::uint32_t>(count));
  return copy;
}

void XELWideString::FreeBlock(char16_t* text) {
  if (text == nullptr) return;
  const std::uint32_t header = HeaderOf(text);
  if ((header & kPlacedBit) == 0)
    XELFreeBlock(reinterpret_cast<char*>(text) - kHeader);
  else if ((header & kShortBit) != 0)
    Shorts().Put(reinterpret_cast<char*>(text) - kHeader, (header & ~kMarkBits) >> kShortClassShift);
}

void XELWideString::Free() {
  FreeBlock(text_);
  text_ = nullptr;
}

std::int32_t XELWideString::FirstNul(const char16_t* text, std::int32_t count) {
  // Every cutting conversion scans its whole result, and the units are known
  // to be there, so test four units per step: a word has a zero unit exactly
  // when the borrow trick sets the top bit of one of its lanes.
  constexpr std::uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  std::int32_t at = 0;
  for (; count - at >= 4; at += 4) {
    std::uint64_t word;
    std::memcpy(&word, text + at, 8);
    if (((word - kLow) & ~word & kHigh) != 0) break;
  }
  while (at < count && text[at] != 0) ++at;
  return at;
}

void XELWideString::CutAtNul() {
  std::int32_t length = Length();
  if (length < 1) return;
  std::int32_t cut = FirstNul(text_, length);
  if (cut == 0)
    Free();
  else if (cut != length)
    SetCount(text_, cut);
}

// --- Value semantics ----------------------------------------------------------

XELWideString::XELWideString(std::u16string_view text)
    : XELWideString(FromUnits(text.data(), Clamp32(static_cast<std::int64_t>(text.size())))) {}

XELWideString::XELWideString(const XELWideString& other) : XELWideString(FromUnits(other.text_, other.Length())) {}

XELWideString& XELWideString::operator=(const XELWideString& other) {
  if (this != &other && text_ != other.text_) {
    Free();
    text_ = FromUnits(other.text_, other.Length()).Release();
  }
  return *this;
}

XELWideString& XELWideString::operator=(XELWideString&& other) noexcept {
  if (this != &other) {
    char16_t* text = other.text_ != nullptr && IsPlaced(other.text_) ? CopyBlock(other.text_) : other.Release();
    Free();
    text_ = text;
  }
  return *this;
}

char16_t* XELWideString::Release() {
  char16_t* text = text_;
  text_ = nullptr;
  return text;
}

// --- Construction and conversion ------------------------------------------------

XELWideString XELWideString::FromUnits(const char16_t* units, std::int32_t count) {
  XELWideString result;
  if (units == nullptr || count < 1) return result;
  result.text_ = NewBlock(count);
  XELMem::Copy(result.text_, units, 2 * static_cast<std::uint32_t>(count));
  return result;
}

XELWideString XELWideString::FromWChars(const char16_t* text) {
  if (text == nullptr) return {};
  return FromUnits(text, Clamp32(static_cast<std::int64_t>(std::char_traits<char16_t>::length(text))));
}

XELWideString XELWideString::FromBytes(const void* bytes, std::int32_t count, std::uint32_t codePage, bool cut) {
  XELWideString result;
  if (bytes == nullptr || count < 1) return result;
  const auto* source = static_cast<const char*>(bytes);
  // One unit per byte is enough for every code page we convert; the
  // measuring pass is the safety net for a converter that needs more.
  std::int32_t capacity = count;
  result.text_ = NewBlock(capacity);
  std::int32_t produced = win::MultiByteToWideChar(codePage, 0, source, count, result.text_, capacity);
  if (produced == 0) {
    std::int32_t needed = win::MultiByteToWideChar(codePage, 0, source, count, nullptr, 0);
    if (needed > capacity) {
      result.Free();
      result.text_ = NewBlock(needed);
      produced = win::MultiByteToWideChar(codePage, 0, source, count, result.text_, needed);
    }
  }
  if (produced < 1) {
    result.Free();
    return result;
  }
  SetCount(result.text_, produced);
  if (cut) result.CutAtNul();
  return result;
}

XELWideString XELWideString::FromAnsiChars(const char* text) {
  if (text == nullptr) return {};
  return FromBytes(text, Clamp32(static_cast<std::int64_t>(std::strlen(text))), win::CP_ACP, false);
}

XELWideString XELWideString::FromWideString(const std::u16string& text) {
  XELWideString result(text);
  result.CutAtNul();
  return result;
}

XELWideString XELWideString::FromAnsiString(const std::string& text) {
  return FromBytes(text.data(), Clamp32(static_cast<std::int64_t>(text.size())), win::CP_ACP, true);
}

XELWideString XELWideString::FromAnsiBuffer(const void* bytes, std::int32_t count) {
  return FromBytes(bytes, count, win::CP_ACP, true);
}

XELWideString XELWideString::FromAnsiBufferTwin(const void* bytes, std::int32_t count) {
  return FromBytes(bytes, count, win::CP_ACP, true);
}

XELWideString XELWideString::FromCodePage(const void* bytes, std::int32_t count, std::uint32_t codePage) {
  return FromBytes(bytes, count, codePage, true);
}

void XELWideString::AssignAnsiString(XELWideString& target, const std::string& text) {
  target.Free();
  target = FromAnsiString(text);
}

std::string XELWideString::ToAnsiString(const XELWideString& text) {
  std::string result;
  std::int32_t length = text.Length();
  if (length < 1) return result;
  int needed = win::WideCharToMultiByte(win::CP_ACP, 0, text.text_, length, nullptr, 0);
  if (needed < 1) return result;
  result.resize(static_cast<std::size_t>(needed));
  int produced = win::WideCharToMultiByte(win::CP_ACP, 0, text.text_, length, result.data(), needed);
  result.resize(static_cast<std::size_t>(produced < 0 ? 0 : produced));
  return result;
}

std::u16string XELWideString::ToWideString(const XELWideString& text) {
  return std::u16string(text.View());
}

// --- Length ---------------------------------------------------------------------

void XELWideString::SetLength(XELWideString& text, std::int32_t n) {
  std::int32_t length = text.Length();
  if (n > length) {
    char16_t* grown = NewBlock(n);
    if (length > 0) XELMem::Copy(grown, text.text_, 2 * static_cast<std::uint32_t>(length));
    text.Free();
    text.text_ = grown;
  } else if (n >= 1) {
    // A placed text may be shared by other strings: it is never changed in
    // place, the shorter text takes a block of its own.
    if (IsPlaced(text.text_)) text.text_ = CopyBlock(text.text_);
    SetCount(text.text_, n);
  } else {
    text.Free();
  }
}

void XELWideString::AdjustLength(XELWideString& text, std::int32_t delta) {
  std::int64_t wanted = static_cast<std::int64_t>(text.Length()) + delta;
  if (delta < 1) {
    if (wanted > 0)
      SetLength(text, static_cast<std::int32_t>(wanted));
    else
      text.Free();
    return;
  }
  SetLength(text, Clamp32(wanted));
}

std::int32_t XELWideString::LengthBounded(const char16_t* text, std::int32_t maximum) {
  // The maximum may exceed the buffer when the text is NUL-terminated, so
  // nothing past a NUL may be read.
  if (text == nullptr) return 0;
  std::int32_t count = 0;
  while (count < maximum && text[count] != 0) ++count;
  return count;
}

// --- Pieces -----------------------------------------------------------------------

XELWideString XELWideString::Join(std::u16string_view a, std::u16string_view b, std::u16string_view c) {
  std::int64_t total =
      static_cast<std::int64_t>(a.size()) + static_cast<std::int64_t>(b.size()) + static_cast<std::int64_t>(c.size());
  XELWideString result;
  if (total < 1) return result;
  // A joined text past the 32-bit count cannot be represented; keep what fits.
  result.text_ = NewBlock(Clamp32(total));
  std::int32_t at = 0;
  for (std::u16string_view piece : {a, b, c}) {
    std::int64_t room = result.Length() - at;
    auto take = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), room));
    if (take > 0) XELMem::Copy(result.text_ + at, piece.data(), 2 * static_cast<std::uint32_t>(take));
    at += take;
  }
  return result;
}

XELWideString XELWideString::Copy(const XELWideString& text, std::int32_t start, std::int32_t count) {
  std::int32_t length = text.Length();
  if (start < 0) start = 0;
  XELWideString result;
  if (static_cast<std::int64_t>(start) + count > length) {
    if (start >= length) return result;
    count = length - start;
  } else if (count < 1) {
    return result;
  }
  result = FromUnits(text.text_ + start, count);
  result.CutAtNul();
  return result;
}

XELWideString XELWideString::Delete(const XELWideString& text, std::int32_t start, std::int32_t count) {
  XELWideString result = Replace(text, start, count, XELWideString());
  // Keeping a head (or the whole text) ends it at an embedded NUL; cutting
  // out a middle piece keeps every unit.
  if (std::int64_t{std::max(start, 0)} + std::max(count, 0) >= text.Length()) result.CutAtNul();
  return result;
}

XELWideString XELWideString::Insert(const XELWideString& text, std::int32_t position, const XELWideString& inserted) {
  std::int32_t length = text.Length();
  if (position < 0) position = 0;
  std::u16string_view view = text.View();
  if (position < length)
    return Join(view.substr(0, static_cast<std::size_t>(position)), inserted.View(),
                view.substr(static_cast<std::size_t>(position)));
  return Join(view, inserted.View());
}

XELWideString XELWideString::Replace(const XELWideString& text, std::int32_t start, std::int32_t count,
                                     const XELWideString& inserted) {
  std::int32_t length = text.Length();
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  std::int64_t end = static_cast<std::int64_t>(start) + count;
  std::u16string_view view = text.View();
  if (end < length)
    return Join(view.substr(0, static_cast<std::size_t>(start)), inserted.View(),
                view.substr(static_cast<std::size_t>(end)));
  if (start < length) return Join(view.substr(0, static_cast<std::size_t>(start)), inserted.View());
  return Join(view, inserted.View());
}

XELWideString XELWideString::Trim(const XELWideString& text) {
  std::int32_t first = 0;
  std::int32_t last = text.Length();
  while (first < last && text.text_[first] <= 32) ++first;
  while (last > first && text.text_[last - 1] <= 32) --last;
  XELWideString result = FromUnits(text.text_ + first, last - first);
  result.CutAtNul();
  return result;
}

// --- Texts placed in one block ----------------------------------------------------

namespace {

static_assert(std::endian::native == std::endian::little, "stored texts are little-endian UTF-16");

std::uint32_t UnitsOf(const XELTextBlock::Source& source) {
  return std::min<std::uint32_t>((source.byteCount + 1) / 2, INT32_MAX / 2);
}

// Header, units and NUL, rounded up so that the next header stays aligned.
std::size_t SlotSize(std::uint32_t units) {
  return (kHeader + 2 * static_cast<std::size_t>(units) + 2 + 3) & ~std::size_t{3};
}

// The blocks of XELTextBlock. Every book record of the library holds one
// (its texts, a few hundred bytes), and a start with 10^5 cached records
// makes them all at once: from the heap, each one was a first touch of
// fresh heap, a page fault every dozen records. They come from chunks
// instead, which grow to 2 MB huge pages where the system has them; a freed
// block goes to a free list of its size (16-byte steps) for the next one,
// and the chunks go back when the last block is freed. Address-sanitizer
// builds keep a heap block each, so that a use after free still shows.
class TextBlocks {
 public:
  void* Take(std::size_t bytes) {
    if (!kShortBlocks || bytes > kLargest) return XELAllocBlock(bytes);
    const std::size_t rounded = Rounded(bytes);
    std::lock_guard lock(mutex_);
    void*& list = free_[rounded / kStep];
    void* block = list;
    if (block != nullptr) {
      list = *static_cast<void**>(block);
    } else {
      if (static_cast<std::size_t>(end_ - next_) < rounded) NewChunk();
      block = next_;
      next_ += rounded;
    }
    ++live_;
    return block;
  }

  void Give(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (!kShortBlocks || bytes > kLargest) {
      XELFreeBlock(block);
      return;
    }
    std::lock_guard lock(mutex_);
    void*& list = free_[Rounded(bytes) / kStep];
    *static_cast<void**>(block) = list;
    list = block;
    if (--live_ > 0) return;
    for (void* chunk : chunks_) std::free(chunk);
    chunks_.clear();
    for (void*& freed : free_) freed = nullptr;
    next_ = end_ = nullptr;
  }

  std::int64_t Live() {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(live_);
  }

 private:
  static constexpr std::size_t kStep = 16;
  static constexpr std::size_t kLargest = 1024;
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static std::size_t Rounded(std::size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

  void NewChunk() {
    std::size_t bytes = kFirstChunk;
    for (std::size_t i = 0; i < chunks_.size() && bytes < kHugePage; ++i) bytes *= 2;
    // Room in the list first, so that a chunk is never had and then lost.
    chunks_.reserve(chunks_.size() + 1);
    void* chunk = bytes == kHugePage ? std::aligned_alloc(kHugePage, bytes) : std::malloc(bytes);
    if (chunk == nullptr) throw std::bad_alloc();
    // Only advice: without huge pages the chunk works the same.
    if (bytes == kHugePage) madvise(chunk, bytes, MADV_HUGEPAGE);
    chunks_.push_back(chunk);
    next_ = static_cast<char*>(chunk);
    end_ = next_ + bytes;
  }

  std::mutex mutex_;
  std::vector<void*> chunks_;
  void* free_[kLargest / kStep + 1] = {};
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t live_ = 0;
};

// Never destroyed: a record freed by a static destructor still finds it.
TextBlocks& Blocks() {
  static auto* blocks = new TextBlocks();
  return *blocks;
}

// Writes the source's text as a slot at `at` (header, units, NUL and the
// padding, all of it written, so that equal runs are equal byte for byte).
void WriteSlot(char* at, const XELTextBlock::Source& source, std::uint32_t units, std::uint32_t mark) {
  const std::uint32_t header = units | mark;
  std::memcpy(at, &header, kHeader);
  char* bytes = at + kHeader;
  const std::uint32_t copied = std::min<std::uint32_t>(source.byteCount, 2 * units);
  if (copied > 0) std::memcpy(bytes, source.bytes, copied);
  const std::size_t end = SlotSize(units);
  std::memset(bytes + copied, 0, end - kHeader - copied);  // an odd last byte's high half, the NUL, the padding
}

// The shared runs of XELTextBlock: one counted copy of each distinct run,
// found by its slots' bytes. A run is the head below followed by its slots
// as a block places them; it goes when the last block that refers to it
// lets go.
struct SharedRun {
  std::uint32_t refs;
  std::uint32_t bytes;  // of the slots
  char* Slots() { return reinterpret_cast<char*>(this + 1); }
  std::string_view Key() { return {Slots(), bytes}; }
};
static_assert(sizeof(SharedRun) % 4 == 0);

// Where a shared run's texts are among a Pack's sources and its slots in
// the buffer Pack builds them in, and the run found for them.
struct RunPlace {
  std::size_t first = 0, end = 0;
  std::size_t offset = 0, bytes = 0;  // no bytes: every text of the run is empty
  SharedRun* shared = nullptr;
};

class SharedRuns {
 public:
  // For each place with bytes: the run whose slots equal its bytes of
  // `slots`, one reference more (a new run when there is none). Nothing is
  // taken when one fails.
  void Take(std::string_view slots, std::span<RunPlace> places) {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    try {
      for (; done < places.size(); ++done) {
        RunPlace& place = places[done];
        if (place.bytes == 0) continue;
        place.shared = TakeHeld(slots.substr(place.offset, place.bytes));
      }
    } catch (...) {
      for (std::size_t i = 0; i < done; ++i)
        if (places[i].shared != nullptr) GiveHeld(places[i].shared);
      throw;
    }
  }
  void Give(SharedRun* const* runs, std::uint32_t count) {
    if (count == 0) return;
    std::lock_guard lock(mutex_);
    for (std::uint32_t i = 0; i < count; ++i) GiveHeld(runs[i]);
  }
  std::int64_t Live() {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(runs_.size());
  }

 private:
  SharedRun* TakeHeld(std::string_view slots) {
    if (auto found = runs_.find(slots); found != runs_.end()) {
      ++found->second->refs;
      return found->second;
    }
    auto* run = static_cast<SharedRun*>(XELAllocBlock(sizeof(SharedRun) + slots.size()));
    run->refs = 1;
    run->bytes = static_cast<std::uint32_t>(slots.size());
    std::memcpy(run->Slots(), slots.data(), slots.size());
    try {
      runs_.emplace(run->Key(), run);
    } catch (...) {
      XELFreeBlock(run);
      throw;
    }
    return run;
  }
  void GiveHeld(SharedRun* run) {
    if (--run->refs > 0) return;
    runs_.erase(run->Key());
    XELFreeBlock(run);
  }

  std::mutex mutex_;
  std::unordered_map<std::string_view, SharedRun*> runs_;
};

SharedRuns& Runs() {
  static auto* runs = new SharedRuns();
  return *runs;
}

}  // namespace

XELTextBlock::~XELTextBlock() {
  Drop();
}

void XELTextBlock::Drop() {
  if (block_ == nullptr) return;
  Runs().Give(static_cast<SharedRun* const*>(block_), shared_);
  Blocks().Give(block_, size_);
  block_ = nullptr;
  size_ = 0;
  shared_ = 0;
}

bool XELTextBlock::Holds(const XELWideString& text) const {
  const char* at = reinterpret_cast<const char*>(text.Data());
  if (at == nullptr || block_ == nullptr) return false;
  const char* start = static_cast<const char*>(block_);
  if (at > start && at < start + size_) return true;
  for (std::uint32_t i = 0; i < shared_; ++i) {
    SharedRun* run = static_cast<SharedRun* const*>(block_)[i];
    if (at > run->Slots() && at < run->Slots() + run->bytes) return true;
  }
  return false;
}

void XELTextBlock::Pack(std::span<const Source> sources, std::span<const std::uint8_t> sharedRuns) {
  if (sharedRuns.size() > kMaxSharedRuns) throw std::length_error("XELTextBlock: too many shared runs");
  // Each shared run's slots are built in a buffer kept between calls, then
  // all of them are looked up under one lock. A run of empty texts needs
  // none.
  thread_local std::string slots;
  slots.clear();
  std::array<RunPlace, kMaxSharedRuns> places{};
  std::size_t first = 0;
  for (std::size_t r = 0; r < sharedRuns.size(); ++r) {
    RunPlace& place = places[r];
    place.first = first;
    place.end = std::min(sources.size(), first + sharedRuns[r]);
    place.offset = slots.size();
    std::size_t bytes = 0;
    bool empty = true;
    for (std::size_t i = place.first; i < place.end; ++i) {
      const std::uint32_t units = UnitsOf(sources[i]);
      bytes += SlotSize(units);
      empty = empty && units == 0;
    }
    if (!empty) {
      slots.resize(place.offset + bytes);
      std::size_t at = place.offset;
      for (std::size_t i = place.first; i < place.end; ++i) {
        const std::uint32_t units = UnitsOf(sources[i]);
        WriteSlot(slots.data() + at, sources[i], units, XELWideString::kPlacedBit);
        at += SlotSize(units);
      }
      place.bytes = bytes;
    }
    first = place.end;
  }
  const std::span<RunPlace> used(places.data(), sharedRuns.size());
  Runs().Take(slots, used);
  std::array<SharedRun*, kMaxSharedRuns> taken{};
  std::uint32_t takenCount = 0;
  for (const RunPlace& place : used)
    if (place.shared != nullptr) taken[takenCount++] = place.shared;
  struct GiveBack {
    SharedRun* const* runs;
    std::uint32_t count;
    ~GiveBack() { Runs().Give(runs, count); }
  } giveBack{taken.data(), takenCount};
  const std::size_t ownFirst = first;
  const std::size_t head = takenCount * sizeof(SharedRun*);

  std::size_t total = head;
  for (std::size_t i = ownFirst; i < sources.size(); ++i)
    if (std::uint32_t units = UnitsOf(sources[i]); units > 0) total += SlotSize(units);
  if (total > UINT32_MAX) throw std::bad_alloc();
  char* fresh = total > 0 ? static_cast<char*>(Blocks().Take(total)) : nullptr;
  giveBack.count = 0;  // the new block holds them now
  if (head > 0) std::memcpy(fresh, taken.data(), head);
  // Copy everything first: a source may still live in the old block or in
  // another target's own block, which the second pass frees.
  char* at = fresh + head;
  for (std::size_t i = ownFirst; i < sources.size(); ++i) {
    const std::uint32_t units = UnitsOf(sources[i]);
    if (units == 0) continue;
    WriteSlot(at, sources[i], units, XELWideString::kPlacedBit);
    at += SlotSize(units);
  }
  // Then the targets: those of the shared runs point into the runs.
  for (const RunPlace& place : used) {
    char* slot = place.shared != nullptr ? place.shared->Slots() : nullptr;
    for (std::size_t i = place.first; i < place.end; ++i) {
      const std::uint32_t units = UnitsOf(sources[i]);
      sources[i].target->Free();
      if (slot == nullptr) continue;
      if (units > 0) sources[i].target->text_ = reinterpret_cast<char16_t*>(slot + kHeader);
      slot += SlotSize(units);
    }
  }
  at = fresh + head;
  for (std::size_t i = ownFirst; i < sources.size(); ++i) {
    const std::uint32_t units = UnitsOf(sources[i]);
    sources[i].target->Free();
    if (units == 0) continue;
    sources[i].target->text_ = reinterpret_cast<char16_t*>(at + kHeader);
    at += SlotSize(units);
  }
  Drop();
  block_ = fresh;
  size_ = static_cast<std::uint32_t>(total);
  shared_ = takenCount;
}

// --- Short strings ----------------------------------------------------------------

XELShortStringScope::XELShortStringScope() {
  ++shortScopes;
}

XELShortStringScope::~XELShortStringScope() {
  --shortScopes;
}

std::int64_t XELTextBlockLiveBlocks() {
  return kShortBlocks ? Blocks().Live() : 0;
}

void* XELTakeTextBytes(std::size_t bytes) {
  return Blocks().Take(bytes);
}

void XELGiveTextBytes(void* block, std::size_t bytes) {
  Blocks().Give(block, bytes);
}

std::int64_t XELTextBlockSharedRuns() {
  return Runs().Live();
}

XELShortStringBatch::XELShortStringBatch() {
  ++threadShorts.batches;
}

XELShortStringBatch::~XELShortStringBatch() {
  if (--threadShorts.batches > 0) return;
  for (unsigned sizeClass = 0; sizeClass < kShortClasses; ++sizeClass)
    Shorts().PutMany(threadShorts.free[sizeClass], sizeClass);
}

std::int64_t XELShortStringLiveBlocks() {
  return Shorts().Live();
}

std::int32_t XELShortStringChunks() {
  return Shorts().Chunks();
}
