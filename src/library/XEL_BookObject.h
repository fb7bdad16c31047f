// An opened library book for work outside the reading window (re-saving a
// book, the library's batch edits of book options), and the translation of
// text positions of an old "Text" stream into a rewritten one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "XEL_BTree.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"

class XELContainerOpenedFile;
class XELLibraryFile;

// The percent read of a text position in a text of `size` bytes, rounded
// half up and computed in 64 bits; a size of 0 (or a missing stream, all
// ones) counts as 1. Clamped to 0..100.
std::int32_t XELPercentRead(std::int64_t position, std::uint64_t size);
// "yyyy-mm-dd  hh:nn:ss" of a date-time (days since 30 December 1899).
std::string XELFormatPubInfoDate(double value);
// Keeps the pair tables of the book security and of the container digest
// alive for the whole run, so that every later opening of a book finds them
// built instead of building them again. Call before opening a book.
void XELPinBookKeys();

class XELBookObject {
 public:
  XELBookObject() = default;
  ~XELBookObject();
  XELBookObject(const XELBookObject&) = delete;
  XELBookObject& operator=(const XELBookObject&) = delete;

  // false when the book is open; true when it cannot be opened (missing, in
  // an outside index database, or not a readable container). A failed open
  // holds no reference.
  bool Open(XELLibraryFile& record);
  // false when both paragraph indexes were read; true on failure (the book
  // object is closed then).
  bool LoadIndexes();
  // Gives back what Open and LoadIndexes took; harmless when closed.
  void Close();

  // --- Fields, in this order -------------------------------------------------
  XELLibraryFile* libraryFile = nullptr;
  XELContainerOpenedFile* textStream = nullptr;
  std::uint64_t textStart = 0;
  std::uint64_t textSize = 0;
  XELOpt options;
  XELOpt* editsRecord = nullptr;  // child 2049 of the options, or null
  XELParagInfo paragraphIndex;    // from "Index"
  XELParagInfo lineIndex;         // from "IndexRaw"

 private:
  // Running sums of the u32 lengths of a stream, from 0.
  void LoadIndex(std::u16string_view name, XELParagInfo& list);
};

class XELAddrTranslate;
class XELAddrTranslateItem : public TBTreeItem {
 public:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  std::uint64_t oldPosition = 0;
  std::uint64_t newPosition = kUnknown;
  XELAddrTranslate* owner = nullptr;
};

class XELAddrTranslate {
 public:
  XELAddrTranslate();
  ~XELAddrTranslate();
  XELAddrTranslate(const XELAddrTranslate&) = delete;
  XELAddrTranslate& operator=(const XELAddrTranslate&) = delete;

  // Registers a position to keep (once; a second Add of it changes nothing).
  void Add(std::uint64_t oldPosition);
  // The item registered for exactly that position, or null. Sets the
  // bounds: the registered neighbours below and at-or-above the position
  // (0 and all ones past the ends), so that a caller can skip positions
  // strictly between them.
  XELAddrTranslateItem* Find(std::uint64_t oldPosition);
  static int Compare(void* context, TBTreeItem* a, TBTreeItem* b);
  // Removes and frees every item.
  void Clear();

  // --- Fields, in this order -------------------------------------------------
  std::uint64_t lowerBound = 0;
  std::uint64_t upperBound = 0;
  XELAddrTranslateItem* lastItem = nullptr;
  TBTree items;
  XELAddrTranslateItem searchKey;
};
