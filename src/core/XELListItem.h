// Owned, intrusive, doubly linked lists.
//
// An item carries its own links and a pointer to the list that owns it, and
// destroying the item is the way to remove it: its destructor clears the
// list's cursor when it points at the item, lowers the count, drops the
// index, unlinks the item and then frees the payload. A list is cleared by
// destroying its items; it needs no other removal operation.
//
// Items live on the heap one by one (taken from the process allocator) and
// the list owns them: XELOwnedList::Append takes a std::unique_ptr and the
// list deletes what is left when it is cleared or destroyed.
#pragma once
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "XELMem.h"
#include "XELWideString.h"
#include "XEL_BTree.h"

// Relinks through the given link members, so one item can sit in two orders.
// A null `before` appends at the end. A link member may be a pointer or a
// class that converts to and from one (a compact record's block name).
template <auto Next, auto Prev, class Item>
void XELListLinkBefore(Item* item, std::type_identity_t<Item>* before, Item*& first, Item*& last) {
  item->*Next = before;
  Item* const after = before != nullptr ? static_cast<Item*>(before->*Prev) : last;
  item->*Prev = after;
  if (after != nullptr)
    after->*Next = item;
  else
    first = item;
  if (before != nullptr)
    before->*Prev = item;
  else
    last = item;
}

template <auto Next, auto Prev, class Item>
void XELListUnlink(Item* item, Item*& first, Item*& last) {
  Item* const before = item->*Prev;
  Item* const after = item->*Next;
  if (before != nullptr)
    before->*Next = after;
  else
    first = after;
  if (after != nullptr)
    after->*Prev = before;
  else
    last = before;
  item->*Next = nullptr;
  item->*Prev = nullptr;
}

template <class Item>
class XELOwnedList;

// Base of a list item: the links and the owner. Every item type's destructor
// starts with Detach(), while the whole item (its payload too) still exists.
template <class Item>
class XELOwnedItem {
 public:
  Item* next = nullptr;
  Item* prev = nullptr;
  XELOwnedList<Item>* owner = nullptr;  // null while never linked

  XELOwnedItem(const XELOwnedItem&) = delete;
  XELOwnedItem& operator=(const XELOwnedItem&) = delete;

  static void* operator new(std::size_t size) { return XELAllocBlock(size); }
  static void operator delete(void* block) { XELFreeBlock(block); }

 protected:
  XELOwnedItem() = default;
  ~XELOwnedItem() { assert(owner == nullptr && "item destructor must call Detach()"); }

  // Removes the item from its list and updates the list's bookkeeping.
  void Detach() {
    XELOwnedList<Item>* list = owner;
    if (list == nullptr) return;
    Item* self = static_cast<Item*>(this);
    if (list->current == self) list->current = nullptr;
    --list->count;
    list->DropIndex();
    XELListUnlink<&Item::next, &Item::prev>(self, list->first, list->last);
    owner = nullptr;
  }
};

// The list object: first and last item, the count, a cursor, and a pointer
// array of the items in list order that is built on demand and dropped on
// every change (owners that search sort it themselves after building it).
template <class Item>
class XELOwnedList {
 public:
  Item* first = nullptr;
  Item* last = nullptr;
  std::int32_t count = 0;
  Item* current = nullptr;
  std::vector<Item*> index;

  XELOwnedList() = default;
  XELOwnedList(const XELOwnedList&) = delete;
  XELOwnedList& operator=(const XELOwnedList&) = delete;
  ~XELOwnedList() { Clear(); }

  // Links the item in front of `before` (at the end when null) and takes it.
  Item& InsertBefore(std::unique_ptr<Item> item, Item* before) {
    Item* raw = item.release();
    raw->owner = this;
    XELListLinkBefore<&Item::next, &Item::prev>(raw, before, first, last);
    ++count;
    DropIndex();
    return *raw;
  }
  Item& Append(std::unique_ptr<Item> item) { return InsertBefore(std::move(item), nullptr); }
  Item& Append() { return Append(std::make_unique<Item>()); }

  // Destroys every item, first to last.
  void Clear() {
    while (first != nullptr) delete first;
  }

  void DropIndex() { std::vector<Item*>().swap(index); }
  // The pointer array, rebuilt when it was dropped.
  const std::vector<Item*>& BuildIndex() {
    if (index.empty() && count > 0) {
      index.reserve(static_cast<std::size_t>(count));
      for (Item* item = first; item != nullptr; item = item->next) index.push_back(item);
    }
    return index;
  }
  // The item at a list position, through the index; null out of range.
  Item* At(std::int32_t position) {
    const std::vector<Item*>& items = BuildIndex();
    return position >= 0 && static_cast<std::size_t>(position) < items.size() ? items[position] : nullptr;
  }
};

// ---------------------------------------------------------------------------
// Item types of the core and their lists. The lists of the open-file dialog
// and speech keep here only the fields that the items' destruction touches;
// their operations belong to those parts of the program. The library's own
// lists live with the library (src/library: XEL_LibraryLists.h, the search
// phrase in XEL_LibrarySearch.h, the drive list in XEL_Drives.h).

// A member of an archive, as the import's archive walkers list them.
class XELArchiveFile : public XELOwnedItem<XELArchiveFile> {
 public:
  ~XELArchiveFile() { Detach(); }
  std::string Name;  // in the ANSI code page
  std::uint32_t Size = 0;
  std::int32_t Extract = 0;
};
class XELArchive : public XELOwnedList<XELArchiveFile> {};

// A voice with its output format.
class XELSAPICodecItem : public XELOwnedItem<XELSAPICodecItem> {
 public:
  ~XELSAPICodecItem() { Detach(); }
  XELWideString name;
  std::int32_t formatState = 0;  // 0 unknown, 1 known, 2 unusable
  std::int32_t sampleRate = -1;
  std::int32_t channelMode = -1;
};
class XELSAPICodec : public XELOwnedList<XELSAPICodecItem> {};

// A pending probe of a voice's output format.
class XELAudioTaskItem : public XELOwnedItem<XELAudioTaskItem> {
 public:
  ~XELAudioTaskItem() { Detach(); }
  std::int32_t id = 0;
  XELSAPICodecItem* codec = nullptr;
  XELWideString wavPath;
};
class XELAudioTask : public XELOwnedList<XELAudioTaskItem> {
 public:
  std::int32_t nextId = 0;
  // Appends a task with the next id.
  XELAudioTaskItem& AddTask() {
    XELAudioTaskItem& task = Append();
    task.id = nextId++;
    return task;
  }
  XELAudioTaskItem* Find(std::int32_t id) const {
    for (XELAudioTaskItem* task = first; task != nullptr; task = task->next)
      if (task->id == id) return task;
    return nullptr;
  }
};

// The export run's queue, ascending by key.
class XELAudioQuenueItem : public XELOwnedItem<XELAudioQuenueItem> {
 public:
  ~XELAudioQuenueItem() { Detach(); }
  std::int32_t key = 0;
  XELWideString text;
};
class XELAudioQuenue : public XELOwnedList<XELAudioQuenueItem> {
 public:
  // A new item goes before the items with an equal or greater key.
  XELAudioQuenueItem& Insert(std::unique_ptr<XELAudioQuenueItem> item) {
    if (last != nullptr && last->key < item->key) return Append(std::move(item));
    XELAudioQuenueItem* before = first;
    while (before != nullptr && before->key < item->key) before = before->next;
    return InsertBefore(std::move(item), before);
  }
};

// A column of the library grid; the index gives the display order.
class XELLibColumnsItem : public XELOwnedItem<XELLibColumnsItem> {
 public:
  ~XELLibColumnsItem() { Detach(); }
  std::int32_t id = 0;  // 1-31; -1 for the check column
  std::int32_t width = 0;
  std::u16string caption;
};
class XELLibColumns : public XELOwnedList<XELLibColumnsItem> {};

// An ordered list of numbers.
class XELCustomOrderItem : public XELOwnedItem<XELCustomOrderItem> {
 public:
  ~XELCustomOrderItem() { Detach(); }
  std::int32_t number = 0;
};
class XELCustomOrder : public XELOwnedList<XELCustomOrderItem> {};
