// The texts of an engine's tokens, side by side in large blocks.
//
// A plain text has a word every few bytes. Kept as a string of its own, a
// word costs a pointer in its token and a block with a header; here it costs
// a 32-bit reference and its units behind a one-unit count. A text is never
// changed in place: a new value takes new room, and the old room stays until
// the engine's tokens are all gone and the blocks go back together.
//
// A reference names a block by its number in a table of the whole process
// and a place in it, so a token's text is found without its engine. Each
// engine (each tokenizer block on a thread has its own) fills its own
// blocks: no lock but the one taken for a block's number.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/XELWideString.h"

class XELImportTextArena {
 public:
  XELImportTextArena() = default;
  ~XELImportTextArena() { Release(); }
  XELImportTextArena(const XELImportTextArena&) = delete;
  XELImportTextArena& operator=(const XELImportTextArena&) = delete;

  // The reference of a copy of the text; 0 for an empty one. Throws
  // std::bad_alloc when no room can be had.
  std::uint32_t Put(std::u16string_view text);
  // The same for a token's word: a short word met lately in this arena
  // gives the reference of its earlier copy. A text's words repeat
  // (a few thousand make up most of a book), and as texts never change in
  // place, tokens may share one copy.
  std::uint32_t PutWord(std::u16string_view text);
  // The text a reference names (empty for 0).
  static std::u16string_view At(std::uint32_t ref) {
    if (ref == 0) return {};
    const char16_t* at = table_[ref >> kPlaceBits] + (ref & kPlaceMask);
    std::uint32_t count = *at++;
    if ((count & kLongBit) != 0) count = ((count & ~kLongBit) << 16) | *at++;
    return {at, count};
  }
  // Takes over the other arena's blocks (made on another thread, which is
  // done with them); its texts stay where they are.
  void Adopt(XELImportTextArena& other);
  // Gives every block back: no reference made here may be used after. A
  // few blocks of the usual size stay mapped for the next arena of the
  // process (the next trial, the next book): mapping a fresh block and
  // faulting its pages in again cost more than filling one already there.
  void Release();
  // Unmaps the blocks Release kept for the next arena: once a run of
  // imports has ended nothing may come to take them.
  static void ReleaseSpareBlocks();
  // Where the next text goes. Rolling back to it gives back the room of
  // every text placed since, which no token may name any more (a trial
  // tokenization that deleted its tokens). A mark from before a Release is
  // ignored.
  struct Mark {
    std::size_t blocks;
    std::uint32_t fillNumber;
    std::uint32_t fillUsed;
  };
  Mark Here() const { return {numbers_.size(), fillNumber_, fillUsed_}; }
  void RollBack(const Mark& mark);
  // Bytes of blocks held; blocks held (for tests).
  std::size_t Bytes() const { return bytes_; }
  std::size_t Blocks() const { return numbers_.size(); }

  // While a Scope is alive on a thread, the texts the thread gives tokens
  // through their assignment go to its arena rather than to the arena of
  // the tokens' engine (which another thread may be filling).
  class Scope {
   public:
    explicit Scope(XELImportTextArena& arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    XELImportTextArena* outer_;
  };
  // The arena of the innermost Scope on this thread; null when none.
  static XELImportTextArena* Current();

  // Block size in units and the reference's split: 2^19 units (1 MB) a
  // block leave 13 bits of block numbers, 8 GB of texts in the process.
  static constexpr unsigned kPlaceBits = 19;
  static constexpr std::uint32_t kBlockUnits = 1u << kPlaceBits;
  static constexpr std::uint32_t kPlaceMask = kBlockUnits - 1;
  static constexpr std::uint32_t kMaxBlocks = 1u << (32 - kPlaceBits);

 private:
  static constexpr std::uint32_t kLongBit = 0x8000u;
  // A new block of at least `units`; becomes the one filled when `fill`.
  char16_t* NewBlock(std::size_t units, std::uint32_t& number);
  // Forgets the words PutWord has seen (their room went, or went elsewhere).
  void ForgetWords();

  // Hands a block back: to the spare ones when of the usual size and room
  // is left there, else to the system. Called under numbersLock.
  static void DropBlock(std::uint32_t number);

  // PutWord's table: for each hash of a short word the reference of the
  // last word placed with it. One slot a hash keeps it small and its cost
  // fixed; the words that come back often keep their slots. A slot holds
  // the table's generation above the reference: forgetting every word is a
  // new generation, not a pass over the table (a trial rolls back often).
  static constexpr std::size_t kWordUnits = 32;
  static constexpr unsigned kWordSlotBits = 15;
  std::unique_ptr<std::uint64_t[]> words_;
  std::uint32_t wordsGeneration_ = 1;

  static char16_t* table_[kMaxBlocks];
  std::vector<std::uint32_t> numbers_;
  std::size_t bytes_ = 0;
  char16_t* fill_ = nullptr;
  std::uint32_t fillNumber_ = 0;
  std::uint32_t fillUsed_ = 0;
};

// A token's text: a reference into the arena of the token's engine. It reads
// as a string; a new value is placed in the arena of the current Scope, else
// in that of the token's engine. Only a token's first field may be one: it
// finds its token, and so the engine, from its own address.
class XELImportTokenText {
 public:
  XELImportTokenText() = default;
  XELImportTokenText(const XELImportTokenText&) = delete;
  // Texts never change in place, so a token of the same engine shares the
  // other's room.
  XELImportTokenText& operator=(const XELImportTokenText& other);
  XELImportTokenText& operator=(std::u16string_view text) {
    // The passes' splits and joins make words too: theirs repeat as well.
    ref_ = text.empty() ? 0 : Arena().PutWord(text);
    return *this;
  }
  XELImportTokenText& operator=(const XELWideString& text) { return *this = text.View(); }
  // Placed in the given arena (the tokenizer's own).
  void Place(XELImportTextArena& arena, std::u16string_view text) { ref_ = arena.PutWord(text); }
  void Clear() { ref_ = 0; }

  std::u16string_view View() const { return XELImportTextArena::At(ref_); }
  std::int32_t Length() const { return static_cast<std::int32_t>(View().size()); }
  bool IsEmpty() const { return ref_ == 0; }
  char16_t operator[](std::int32_t index) const { return View()[static_cast<std::size_t>(index)]; }
  // A string of its own with the same units.
  XELWideString Wide() const { return XELWideString(View()); }
  operator XELWideString() const { return Wide(); }
  std::uint32_t Ref() const { return ref_; }

  friend bool operator==(const XELImportTokenText& a, const XELWideString& b) { return a.View() == b.View(); }
  friend bool operator==(const XELImportTokenText& a, std::u16string_view b) { return a.View() == b; }

 private:
  XELImportTextArena& Arena() const;
  std::uint32_t ref_ = 0;
};
