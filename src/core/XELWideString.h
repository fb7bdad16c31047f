// The engine's string: UTF-16 code units with their count in front.
//
// A value is one pointer. Null is the empty string. Otherwise the pointer
// addresses the first unit of a block taken from the process allocator:
//
//   offset 0      signed 32-bit count n
//   offset 4      n UTF-16 units, native order
//   offset 4+2n   a NUL unit
//
// so the length is an O(1) read of the word before the text, and the text can
// be handed to anything that wants a NUL-terminated string. Only the count
// says how much is text: a block may be larger after a shrink or after a cut
// at an embedded NUL. Every value owns its block; copies allocate, nothing is
// shared. An operation whose result has no units gives null.
//
// The top bit of the count marks a block the process allocator did not hand
// out; the next bit tells the two kinds apart:
//
//   top bit only   a text placed in an XELTextBlock: the block's owner frees
//                  it, the value never does. Copies and moves of a placed
//                  text allocate a block of their own, so nothing outlives
//                  the owner's block through them.
//   both bits      a short string from the shared chunks of XELShortStrings.h,
//                  owned by the value like any other; its size class sits in
//                  the six bits below, its count (at most 17) in the rest.
//
// 8-bit text is std::string, wide text of the outside world std::u16string.
// "ANSI" is the program's ANSI code-page setting (win::CP_ACP).
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

class XELWideString {
 public:
  XELWideString() noexcept = default;
  // The units of the view, NULs included.
  explicit XELWideString(std::u16string_view text);
  XELWideString(const XELWideString& other);
  // A placed text is copied (an allocation that only fails when memory has
  // run out); any other is taken over.
  XELWideString(XELWideString&& other) noexcept : text_(other.text_) {
    if (text_ != nullptr && IsPlaced(text_))
      text_ = CopyBlock(text_);
    else
      other.text_ = nullptr;
  }
  XELWideString& operator=(const XELWideString& other);
  XELWideString& operator=(XELWideString&& other) noexcept;
  ~XELWideString() { Free(); }

  // --- Access ------------------------------------------------------------
  std::int32_t Length() const { return text_ == nullptr ? 0 : CountOf(text_); }
  bool IsEmpty() const { return Length() == 0; }
  // The text, NUL-terminated; null for the empty string.
  char16_t* Data() { return text_; }
  const char16_t* Data() const { return text_; }
  // Never null: u"" for the empty string.
  const char16_t* CStr() const { return text_ == nullptr ? u"" : text_; }
  std::u16string_view View() const { return {CStr(), static_cast<std::size_t>(Length())}; }
  char16_t& operator[](std::int32_t index) { return text_[index]; }
  char16_t operator[](std::int32_t index) const { return text_[index]; }
  // Frees the block; the string becomes null.
  void Clear() { Free(); }

  friend bool operator==(const XELWideString& a, const XELWideString& b) { return a.View() == b.View(); }

  // --- Construction and conversion ----------------------------------------
  // count units from the pointer, no cut at NUL (count below 1 gives null).
  static XELWideString FromUnits(const char16_t* units, std::int32_t count);
  // Up to the first NUL; null or empty gives null.
  static XELWideString FromWChars(const char16_t* text);
  // Up to the first NUL, converted from ANSI; no cut at NULs of the result.
  static XELWideString FromAnsiChars(const char* text);
  // The outside wide string, cut at its first NUL.
  static XELWideString FromWideString(const std::u16string& text);
  // The 8-bit string converted from ANSI, cut at NUL.
  static XELWideString FromAnsiString(const std::string& text);
  // count bytes converted from ANSI, cut at NUL.
  static XELWideString FromAnsiBuffer(const void* bytes, std::int32_t count);
  // The same conversion, the entry the UTF-8 and byte-order-mark helpers use.
  static XELWideString FromAnsiBufferTwin(const void* bytes, std::int32_t count);
  // count bytes in the given code page, cut at NUL.
  static XELWideString FromCodePage(const void* bytes, std::int32_t count, std::uint32_t codePage);
  // In place: the target becomes FromAnsiString(text).
  static void AssignAnsiString(XELWideString& target, const std::string& text);
  // The ANSI form, sized by what the conversion really produces (a
  // double-byte ANSI code page needs up to two bytes per unit).
  static std::string ToAnsiString(const XELWideString& text);
  static std::u16string ToWideString(const XELWideString& text);

  // --- Length -------------------------------------------------------------
  // In place. Growing allocates and leaves the new units uninitialised;
  // shrinking writes the count and a NUL into the same block; n below 1
  // frees it.
  static void SetLength(XELWideString& text, std::int32_t n);
  // In place: SetLength(Length() + delta), growing by delta at least 1.
  static void AdjustLength(XELWideString& text, std::int32_t delta);
  // The number of units before the first NUL, at most maximum.
  static std::int32_t LengthBounded(const char16_t* text, std::int32_t maximum);

  // --- Pieces (each returns a new value; the source stays unchanged) -------
  // Positions are 0-based; out-of-range starts and counts are clamped.
  static XELWideString Copy(const XELWideString& text, std::int32_t start, std::int32_t count);
  static XELWideString Delete(const XELWideString& text, std::int32_t start, std::int32_t count);
  static XELWideString Insert(const XELWideString& text, std::int32_t position, const XELWideString& inserted);
  static XELWideString Replace(const XELWideString& text, std::int32_t start, std::int32_t count,
                               const XELWideString& inserted);
  // Without the units at or below U+0020 at both ends, cut at NUL.
  static XELWideString Trim(const XELWideString& text);

 private:
  friend class XELTextBlock;
  static constexpr std::uint32_t kPlacedBit = 0x80000000u;  // not from the process allocator
  static constexpr std::uint32_t kShortBit = 0x40000000u;   // with kPlacedBit: a short-string block
  static constexpr std::uint32_t kMarkBits = kPlacedBit | kShortBit;
  static constexpr unsigned kShortClassShift = 24;
  static constexpr std::uint32_t kShortCountMask = (1u << kShortClassShift) - 1;
  static std::uint32_t HeaderOf(const char16_t* text) {
    std::uint32_t header;
    std::memcpy(&header, reinterpret_cast<const char*>(text) - sizeof header, sizeof header);
    return header;
  }
  // A placed text holds fewer than 2^30 units (XELTextBlock caps it), so its
  // second bit is always clear.
  static std::int32_t CountOf(const char16_t* text) {
    const std::uint32_t header = HeaderOf(text);
    return static_cast<std::int32_t>(header & ((header & kMarkBits) == kMarkBits ? kShortCountMask : ~kPlacedBit));
  }
  static bool IsPlaced(const char16_t* text) { return (HeaderOf(text) & kMarkBits) == kPlacedBit; }
  // Writes the count (keeping the block's mark) and the NUL after it.
  static void SetCount(char16_t* text, std::int32_t count);
  // An owned block with the same units as the text.
  static char16_t* CopyBlock(const char16_t* text);
  // A block for n units (n at least 1) with count and NUL written.
  static char16_t* NewBlock(std::int32_t n);
  static void FreeBlock(char16_t* text);
  // Joins up to three runs into one new value (null when they are empty).
  static XELWideString Join(std::u16string_view a, std::u16string_view b, std::u16string_view c = {});
  static XELWideString FromBytes(const void* bytes, std::int32_t count, std::uint32_t codePage, bool cut);
  // LengthBounded for a buffer that surely holds count units.
  static std::int32_t FirstNul(const char16_t* text, std::int32_t count);
  // Lowers the count to the units before the first NUL; null when none.
  void CutAtNul();
  void Free();
  // Hands the block over; the string becomes null.
  char16_t* Release();

  char16_t* text_ = nullptr;
};

// One heap block that holds the texts of several strings of one owner (the
// fields of a book record), so that filling an owner costs one allocation
// instead of one per text and its texts lie side by side. The strings never
// free a placed text; giving one a new value simply stops using its place.
// Declare the block before the strings placed in it, so that it outlives them.
//
// Texts that many owners repeat (an author with its derived forms, a
// series, a language: a catalogue of half a million books names a few
// thousand of each) can be packed as shared runs: every block that packs a
// run of the same texts, unit for unit, refers to one counted copy of the
// run instead of holding the texts itself. Nothing changes a placed text in
// place (copies, moves and length changes take a block of their own), so
// owners never see each other's edits.
class XELTextBlock {
 public:
  // Where a target's text comes from: little-endian UTF-16 bytes as stored
  // (an odd last byte is a unit of its own), or the target's own text.
  struct Source {
    XELWideString* target;
    const void* bytes;
    std::uint32_t byteCount;
  };
  static Source Own(XELWideString& text) { return {&text, text.Data(), 2 * static_cast<std::uint32_t>(text.Length())}; }

  XELTextBlock() = default;
  ~XELTextBlock();
  XELTextBlock(const XELTextBlock&) = delete;
  XELTextBlock& operator=(const XELTextBlock&) = delete;

  // Gives every target its source's text, placed in one new block, then frees
  // the old block: every string placed in the old block must be a target.
  // Empty texts become null and take no room.
  void Pack(std::span<const Source> sources) { Pack(sources, {}); }
  // The same, the first sources taken in shared runs of the given lengths
  // (in order, at most kMaxSharedRuns), the others placed in the block as
  // above.
  void Pack(std::span<const Source> sources, std::span<const std::uint8_t> sharedRuns);
  static constexpr std::size_t kMaxSharedRuns = 8;
  // The bytes of the current block (0 without one); shared runs not counted.
  std::size_t Size() const { return size_; }
  // Whether the text is placed in the current block or in one of its
  // shared runs.
  bool Holds(const XELWideString& text) const;

 private:
  // Gives the block and its shared runs back.
  void Drop();
  void* block_ = nullptr;
  std::uint32_t size_ = 0;
  // The block starts with this many pointers to its shared runs.
  std::uint32_t shared_ = 0;
};
