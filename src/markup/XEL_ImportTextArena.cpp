#include "XEL_ImportTextArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "XEL_Import.h"

char16_t* XELImportTextArena::table_[kMaxBlocks];

namespace {

// The sizes of the numbered blocks and the numbers free to give out.
std::mutex numbersLock;
std::size_t blockBytes[XELImportTextArena::kMaxBlocks];
std::vector<std::uint32_t> freeNumbers;
std::uint32_t nextNumber = 1;  // 0 would make the reference of a first text 0
// Blocks of the usual size given back and kept mapped, with their numbers.
// Detection rolls its trials back block by block and every book starts
// from none: a few kept cover them. Their pages stay as the last texts
// left them; a block is written before it is read.
constexpr std::size_t kSpareBlocks = 4;
std::uint32_t spareNumbers[kSpareBlocks];
std::size_t spareCount = 0;

thread_local XELImportTextArena* currentArena = nullptr;

}  // namespace

char16_t* XELImportTextArena::NewBlock(std::size_t units, std::uint32_t& number) {
  const std::size_t page = 4096;
  const std::size_t bytes = (units * sizeof(char16_t) + page - 1) / page * page;
  if (units == kBlockUnits) {
    // Room for the number first: nothing below may throw once a spare is taken.
    if (numbers_.size() == numbers_.capacity()) numbers_.reserve(std::max<std::size_t>(4, numbers_.size() * 2));
    const std::lock_guard hold(numbersLock);
    if (spareCount > 0) {
      number = spareNumbers[--spareCount];
      numbers_.push_back(number);
      bytes_ += bytes;
      return table_[number];
    }
  }
  // Mapped, so that its pages are touched only as texts fill them and go
  // straight back to the system when released (but for the few spares).
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  {
    const std::lock_guard hold(numbersLock);
    if (!freeNumbers.empty()) {
      number = freeNumbers.back();
      freeNumbers.pop_back();
    } else if (nextNumber < kMaxBlocks) {
      number = nextNumber++;
    } else {
      number = 0;
    }
    if (number != 0) {
      table_[number] = static_cast<char16_t*>(block);
      blockBytes[number] = bytes;
    }
  }
  if (number == 0) {
    munmap(block, bytes);
    throw std::bad_alloc();
  }
  try {
    numbers_.push_back(number);
  } catch (...) {
    const std::lock_guard hold(numbersLock);
    munmap(block, bytes);
    freeNumbers.push_back(number);
    throw;
  }
  bytes_ += bytes;
  return static_cast<char16_t*>(block);
}

std::uint32_t XELImportTextArena::Put(std::u16string_view text) {
  if (text.empty()) return 0;
  if (text.size() > 0x7FFFFFFFu) throw std::bad_alloc();
  const auto count = static_cast<std::uint32_t>(text.size());
  const std::uint32_t head = count < kLongBit ? 1 : 2;
  const std::size_t units = head + std::size_t{count};
  char16_t* at;
  std::uint32_t ref;
  if (fill_ != nullptr && units <= kBlockUnits - fillUsed_) {
    at = fill_ + fillUsed_;
    ref = (fillNumber_ << kPlaceBits) | fillUsed_;
    fillUsed_ += static_cast<std::uint32_t>(units);
  } else if (units > kBlockUnits / 4) {
    // A long text gets a block of its own rather than leave most of the
    // block being filled unused.
    std::uint32_t number = 0;
    at = NewBlock(units, number);
    ref = number << kPlaceBits;
  } else {
    fill_ = NewBlock(kBlockUnits, fillNumber_);
    fillUsed_ = static_cast<std::uint32_t>(units);
    at = fill_;
    ref = fillNumber_ << kPlaceBits;
  }
  if (head == 1) {
    *at++ = static_cast<char16_t>(count);
  } else {
    *at++ = static_cast<char16_t>(kLongBit | (count >> 16));
    *at++ = static_cast<char16_t>(count & 0xFFFF);
  }
  std::memcpy(at, text.data(), count * sizeof(char16_t));
  return ref;
}

std::uint32_t XELImportTextArena::PutWord(std::u16string_view text) {
  if (text.empty() || text.size() > kWordUnits) return Put(text);
  std::uint32_t hash = static_cast<std::uint32_t>(text.size());
  for (const char16_t unit : text) hash = (hash ^ unit) * 0x9E3779B1u;
  if (words_ == nullptr) words_ = std::make_unique<std::uint64_t[]>(std::size_t{1} << kWordSlotBits);
  std::uint64_t& slot = words_[hash >> (32 - kWordSlotBits)];
  const auto ref = static_cast<std::uint32_t>(slot);
  if (slot >> 32 == wordsGeneration_ && ref != 0 && At(ref) == text) return ref;
  const std::uint32_t placed = Put(text);
  slot = std::uint64_t{wordsGeneration_} << 32 | placed;
  return placed;
}

void XELImportTextArena::ForgetWords() {
  if (words_ == nullptr) return;
  // Slots of a generation that wraps around could be read as current.
  if (++wordsGeneration_ == 0) {
    std::fill_n(words_.get(), std::size_t{1} << kWordSlotBits, std::uint64_t{0});
    wordsGeneration_ = 1;
  }
}

void XELImportTextArena::DropBlock(std::uint32_t number) {
  const std::size_t standard = std::size_t{kBlockUnits} * sizeof(char16_t);
  if (blockBytes[number] == standard && spareCount < kSpareBlocks) {
    spareNumbers[spareCount++] = number;
    return;
  }
  munmap(table_[number], blockBytes[number]);
  table_[number] = nullptr;
  freeNumbers.push_back(number);
}

void XELImportTextArena::ReleaseSpareBlocks() {
  const std::lock_guard hold(numbersLock);
  while (spareCount > 0) {
    const std::uint32_t number = spareNumbers[--spareCount];
    munmap(table_[number], blockBytes[number]);
    table_[number] = nullptr;
    freeNumbers.push_back(number);
  }
}

void XELImportTextArena::Adopt(XELImportTextArena& other) {
  numbers_.reserve(numbers_.size() + other.numbers_.size());
  numbers_.insert(numbers_.end(), other.numbers_.begin(), other.numbers_.end());
  bytes_ += other.bytes_;
  // The other arena's block being filled stays as far as it got.
  other.numbers_.clear();
  other.bytes_ = 0;
  other.fill_ = nullptr;
  other.fillNumber_ = other.fillUsed_ = 0;
  other.words_.reset();
}

void XELImportTextArena::Release() {
  // The word table stays for the arena's next texts, its words forgotten.
  ForgetWords();
  if (numbers_.empty()) return;
  {
    const std::lock_guard hold(numbersLock);
    for (const std::uint32_t number : numbers_) DropBlock(number);
  }
  numbers_.clear();
  numbers_.shrink_to_fit();
  bytes_ = 0;
  fill_ = nullptr;
  fillNumber_ = fillUsed_ = 0;
}

void XELImportTextArena::RollBack(const Mark& mark) {
  if (numbers_.size() < mark.blocks) return;
  // A word seen since the mark may have been one of those rolled back.
  ForgetWords();
  if (numbers_.size() > mark.blocks) {
    const std::lock_guard hold(numbersLock);
    for (std::size_t k = mark.blocks; k < numbers_.size(); ++k) {
      const std::uint32_t number = numbers_[k];
      bytes_ -= blockBytes[number];
      DropBlock(number);
    }
    numbers_.resize(mark.blocks);
  }
  fillNumber_ = mark.fillNumber;
  fillUsed_ = mark.fillUsed;
  fill_ = fillNumber_ != 0 ? table_[fillNumber_] : nullptr;
}

XELImportTextArena::Scope::Scope(XELImportTextArena& arena) : outer_(currentArena) {
  currentArena = &arena;
}
XELImportTextArena::Scope::~Scope() {
  currentArena = outer_;
}
XELImportTextArena* XELImportTextArena::Current() {
  return currentArena;
}

XELImportTextArena& XELImportTokenText::Arena() const {
  if (XELImportTextArena* current = XELImportTextArena::Current()) return *current;
  return reinterpret_cast<const XELImportItem*>(this)->Owner()->texts;
}

XELImportTokenText& XELImportTokenText::operator=(const XELImportTokenText& other) {
  if (this == &other) return *this;
  const auto* mine = reinterpret_cast<const XELImportItem*>(this);
  const auto* theirs = reinterpret_cast<const XELImportItem*>(&other);
  if (other.ref_ == 0 || (XELImportTextArena::Current() == nullptr && mine->Owner() == theirs->Owner()))
    ref_ = other.ref_;
  else
    *this = other.View();
  return *this;
}
