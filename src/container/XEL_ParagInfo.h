// The small owned lists the reader keeps of an open book besides its layout:
// the paragraph indexes, the picture list, the bookmarks, the history of
// reading positions and the code pages offered for import and export.
//
// They sit with the book model rather than with the renderer because the
// text-atom reader walks the paragraph indexes, and the library (which must
// not pull in the renderer's Qt Gui) reads books through that reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XELListItem.h"
#include "XELMem.h"
#include "XELWideString.h"

// ---------------------------------------------------------------------------
// Paragraph index: start positions of the paragraphs in the "Text" stream in
// ascending order, the last entry being the end of the text. n entries
// describe n - 1 paragraphs; paragraph i spans [entry i, entry i + 1).
// Kept as one array: a book of a million paragraphs opens with one
// allocation, not a million. The entries are held in 32 bits while they
// fit (every book below 4 GB of text): the index of an open book stays
// resident while it is read, and half of its 64-bit form was zeros.
class XELParagInfo {
 public:
  // The number of entries (kept by Add and Clear; read it, never set it).
  std::int32_t count = 0;

  // Appends an entry at the end.
  void Add(std::int64_t position) {
    if (wide_.empty() && position >= 0 && position <= kNarrowMax) {
      narrow_.push_back(static_cast<std::uint32_t>(position));
      count = static_cast<std::int32_t>(narrow_.size());
      return;
    }
    if (wide_.empty()) Widen();
    wide_.push_back(position);
    count = static_cast<std::int32_t>(wide_.size());
  }
  // Room for `n` entries, so that a loader appends without moving them.
  void Reserve(std::size_t n) {
    if (wide_.empty())
      narrow_.reserve(n);
    else
      wide_.reserve(n);
  }
  void Clear() {
    narrow_.clear();
    narrow_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
    count = 0;
  }
  // The entry's position by number; the caller keeps the number in range.
  std::int64_t PositionAt(std::int32_t n) const {
    const auto i = static_cast<std::size_t>(n);
    return wide_.empty() ? std::int64_t{narrow_[i]} : wide_[i];
  }
  // The last entry (the end of the text); the caller checks count > 0.
  std::int64_t Last() const { return PositionAt(count - 1); }
  // Every entry in order.
  std::vector<std::int64_t> Positions() const {
    if (!wide_.empty()) return wide_;
    return std::vector<std::int64_t>(narrow_.begin(), narrow_.end());
  }
  // Binary search: the i with entry i <= position < entry i + 1. Needs at
  // least 2 entries; positions outside [first, last) are the caller's case.
  std::int32_t Find(std::int64_t position) const;
  // A plain position as it is; a reference position (high half 0x80000000 +
  // paragraph number) becomes the start of that paragraph, or 0 when the
  // number is not below the count.
  std::int64_t ResolvePosition(std::int64_t position) const;
  // The paragraph holding a position, with the ends handled as every
  // caller handles them: below the first entry 0, at or past the last entry
  // count - 1, two entries 0; -1 with fewer than 2 entries.
  std::int32_t Locate(std::int64_t position) const;

 private:
  static constexpr std::int64_t kNarrowMax = 0xFFFFFFFF;
  // Moves the entries to the 64-bit form, for an entry that does not fit.
  void Widen() {
    wide_.reserve(narrow_.capacity() + 1);
    wide_.assign(narrow_.begin(), narrow_.end());
    narrow_.clear();
    narrow_.shrink_to_fit();
  }

  // One of the two holds the entries: narrow_ until an entry needs more
  // than 32 bits, wide_ from then on (until Clear).
  std::vector<std::uint32_t> narrow_;
  std::vector<std::int64_t> wide_;
};

// Reference positions: a position inside an edited paragraph held in memory.
inline constexpr bool XELIsReferencePosition(std::int64_t position) {
  return position < 0;
}
inline constexpr std::int64_t XELReferencePosition(std::int32_t paragraph, std::uint32_t offset) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(0x80000000u + static_cast<std::uint32_t>(paragraph)) << 32) | offset);
}
inline constexpr std::int32_t XELReferenceParagraph(std::int64_t position) {
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(position) >> 32) & 0x7FFFFFFFu);
}
inline constexpr std::uint32_t XELReferenceOffset(std::int64_t position) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(position));
}

// ---------------------------------------------------------------------------
// Pictures of the open book, by number as picture words refer to them.
class XELImageListObject : public XELOwnedItem<XELImageListObject> {
 public:
  ~XELImageListObject() { Detach(); }
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t kind = 0;
  // Of the picture's data in the "Images" stream; -1 for a picture held
  // only in memory (its bytes in `data`).
  std::int64_t position = 0;
  std::uint32_t size = 0;
  XELWideString name;
  XELMem data;  // empty until loaded for drawing
};
class XELImageList : public XELOwnedList<XELImageListObject> {
 public:
  // Frees every entry from the last, then the pointer array.
  void Clear() {
    while (last != nullptr) delete last;
    DropIndex();
  }
};

// ---------------------------------------------------------------------------
// Bookmarks: ascending positions, equal positions in insertion order, no two
// entries with the same position and the same text.
class XELBookmarkObject : public XELOwnedItem<XELBookmarkObject> {
 public:
  ~XELBookmarkObject() { Detach(); }
  std::int32_t position = 0;
  XELWideString text;
  // Selected in the bookmarks window; 0 when created.
  std::int32_t selected = 0;
};
class XELBookmark : public XELOwnedList<XELBookmarkObject> {
 public:
  void Clear() {
    while (last != nullptr) delete last;
  }
  // True (and nothing added) when the same position and text are present;
  // otherwise inserts a copy after every entry whose position is not greater.
  bool Add(std::int32_t position, const XELWideString& text);
};

// ---------------------------------------------------------------------------
// The history of reading positions: at most kLimit entries, the newest never
// equal to the position added directly before it.
class XELUndoPosItem : public XELOwnedItem<XELUndoPosItem> {
 public:
  ~XELUndoPosItem() { Detach(); }
  std::int64_t position = 0;
};
class XELUndoPos : public XELOwnedList<XELUndoPosItem> {
 public:
  static constexpr std::int32_t kLimit = 1000;
  static constexpr std::int64_t kNone = -2;  // never a text position

  // The back cursor is the list's cursor: the entry Back returned last.
  XELUndoPosItem* BackCursor() const { return current; }
  void Clear() {
    while (last != nullptr) delete last;
  }
  void Add(std::int64_t position, bool resetCursor);
  // The next older position, kNone when none is left.
  std::int64_t Back();
};

// ---------------------------------------------------------------------------
// Code pages offered to the user: a system code page, or -1 UTF-16LE,
// -2 UTF-16BE, -3 UTF-8, -4 UTF-32LE, -5 UTF-32BE.
class XELCodepageObject : public XELOwnedItem<XELCodepageObject> {
 public:
  ~XELCodepageObject() { Detach(); }
  std::int32_t codePage = 0;
  std::int32_t maxBytes = 1;
  std::u16string name;
};
class XELCodepage : public XELOwnedList<XELCodepageObject> {
 public:
  void Clear() {
    while (last != nullptr) delete last;
  }
};
