// The library's small owned lists: the sorted text list of author detection
// and duplicate search, the waiters on a book record, and a preview line.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "XELListItem.h"
#include "XELMem.h"
#include "XELWideString.h"
#include "XEL_BTree.h"

class XELOpt;

// A text list in two orders: every entry in insertion order, and the entries
// that have a text in their own chain, over which the index is built.
class XELLibraryText;
class XELLibraryTextItem {
 public:
  // Appends the entry to the list, and to the text chain when the text is
  // not empty.
  XELLibraryTextItem(XELLibraryText& list, XELWideString text);
  XELLibraryTextItem(const XELLibraryTextItem&) = delete;
  XELLibraryTextItem& operator=(const XELLibraryTextItem&) = delete;
  ~XELLibraryTextItem();

  static void* operator new(std::size_t size) { return XELAllocBlock(size); }
  static void operator delete(void* block) { XELFreeBlock(block); }

  XELLibraryTextItem* next = nullptr;
  XELLibraryTextItem* prev = nullptr;
  XELLibraryTextItem* nextText = nullptr;
  XELLibraryTextItem* prevText = nullptr;
  XELLibraryText* owner = nullptr;
  XELWideString text;
};

class XELLibraryText {
 public:
  XELLibraryText() = default;
  XELLibraryText(const XELLibraryText&) = delete;
  XELLibraryText& operator=(const XELLibraryText&) = delete;
  ~XELLibraryText() { Clear(); }

  // A new entry at the end; the list owns it.
  XELLibraryTextItem& Add(XELWideString text) { return *new XELLibraryTextItem(*this, std::move(text)); }
  // The list becomes one entry per child of the record, in id order, each
  // the child's text cut at its first NUL unit.
  void Fill(const XELOpt& record);
  // Rebuilds the index over the entries with a text and sorts it stably
  // (equal texts keep their order); no index when no entry has a text.
  using Compare = int (*)(void* context, const XELLibraryTextItem* a, const XELLibraryTextItem* b);
  void Sort(Compare compare, void* context);
  // Destroys the entries from the last one.
  void Clear() {
    while (last != nullptr) delete last;
    DropIndex();
  }
  void DropIndex() { std::vector<XELLibraryTextItem*>().swap(index); }

  std::vector<XELLibraryTextItem*> index;  // over the entries with a text
  std::int32_t indexCount = 0;             // entries with a text
  XELLibraryTextItem* first = nullptr;
  XELLibraryTextItem* last = nullptr;
  XELLibraryTextItem* firstText = nullptr;
  XELLibraryTextItem* lastText = nullptr;
};

// ---------------------------------------------------------------------------
// The operations of the ordered number lists (XELCustomOrder, declared with
// the core's list types).

// A new item right after the last item holding `after`; at the end when
// `after` is -1 or not in the list.
XELCustomOrderItem& XELCustomOrderInsert(XELCustomOrder& list, std::int32_t after, std::int32_t number);
// Keeps the first occurrence of every number in 0..n-1 in its place, drops
// every other item and appends the missing numbers in ascending order; n of
// 0 or less empties the list.
void XELCustomOrderNormalize(XELCustomOrder& list, std::int32_t n);

// ---------------------------------------------------------------------------
// Waiters on a book record: called when the record's container is finally
// released. The record (defined with the library) keeps an
// XELLibraryFileWaiters member that names it.
class XELLibraryFile;
class XELLibraryFileNotify : public XELOwnedItem<XELLibraryFileNotify> {
 public:
  using Callback = std::function<void(XELLibraryFile* record)>;
  // Unlinks first, then tells the waiter: the callback may look at the
  // list and must not find itself there.
  ~XELLibraryFileNotify();
  Callback callback;
  XELLibraryFile* record = nullptr;
};
class XELLibraryFileWaiters : public XELOwnedList<XELLibraryFileNotify> {
 public:
  explicit XELLibraryFileWaiters(XELLibraryFile* owningRecord = nullptr) : record(owningRecord) {}
  // Registers a waiter at the tail.
  XELLibraryFileNotify& Add(XELLibraryFileNotify::Callback callback) {
    XELLibraryFileNotify& waiter = Append();
    waiter.callback = std::move(callback);
    waiter.record = record;
    return waiter;
  }
  XELLibraryFile* record;
};

// A preview line of a book, owned by the book's record and, while the
// record's lines are indexed, a member of the library's preview-line index
// (a TBTree, slot 0). The record takes it out of the index before freeing it.
class XELLibraryFullItem : public TBTreeItem {
 public:
  XELLibraryFullItem() = default;
  XELLibraryFullItem(XELLibraryFile* owningBook, XELWideString line) : book(owningBook), text(std::move(line)) {}
  static void* operator new(std::size_t size) { return XELAllocBlock(size); }
  static void operator delete(void* block) { XELFreeBlock(block); }
  // The preview-line index's order: case-insensitive by text.
  static int CompareLines(void* context, TBTreeItem* a, TBTreeItem* b);

  XELLibraryFile* book = nullptr;
  XELWideString text;
  std::uint32_t shapeFlags = 0;  // set only by the author detection from name shapes
};
