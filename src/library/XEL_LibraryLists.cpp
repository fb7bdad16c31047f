/*
 * Keeps the library's small lists consistent while entries come and go. A text entry links itself
 * into its list on construction and unlinks itself on destruction; both steps discard the sorted
 * index if the entry has a text, so an index built by Sort lasts only until the next such change.
 * The number lists are edited in place, with normalising built on the insert operation.
 */
#include "XEL_LibraryLists.h"

#include "XELChars.h"
#include "XEL_Options.h"
#include "XEL_Timing.h"

XELLibraryTextItem::XELLibraryTextItem(XELLibraryText& list, XELWideString entryText)
    : owner(&list), text(std::move(entryText)) {
  XELListLinkBefore<&XELLibraryTextItem::next, &XELLibraryTextItem::prev>(this, nullptr, list.first, list.last);
  if (!text.IsEmpty()) {
    XELListLinkBefore<&XELLibraryTextItem::nextText, &XELLibraryTextItem::prevText>(this, nullptr, list.firstText,
                                                                                    list.lastText);
    list.DropIndex();
    ++list.indexCount;
  }
}

XELLibraryTextItem::~XELLibraryTextItem() {
  XELLibraryText* list = owner;
  if (list == nullptr) return;
  // Whether the text is empty must not change while the entry is linked: this test decides if the
  // count and the text chain are undone, and has to agree with the constructor's.
  if (!text.IsEmpty()) {
    // Only entries with a text are counted and indexed.
    list->DropIndex();
    --list->indexCount;
    XELListUnlink<&XELLibraryTextItem::nextText, &XELLibraryTextItem::prevText>(this, list->firstText, list->lastText);
  }
  XELListUnlink<&XELLibraryTextItem::next, &XELLibraryTextItem::prev>(this, list->first, list->last);
  owner = nullptr;
}

XELLibraryFileNotify::~XELLibraryFileNotify() {
  // Read before Detach, since the test below needs to know whether the waiter was in a list
  // beforehand.
  bool linked = owner != nullptr;
  Detach();
  // A waiter that never sat in a record's list was never registered, so
  // nobody waits on it.
  if (linked && callback) callback(record);
}

int XELLibraryFullItem::CompareLines(void*, TBTreeItem* a, TBTreeItem* b) {
  // The casts are unchecked, so the tree using this order may hold only XELLibraryFullItem nodes.
  const XELWideString& x = static_cast<XELLibraryFullItem*>(a)->text;
  const XELWideString& y = static_cast<XELLibraryFullItem*>(b)->text;
  return XELCompareNoCase(x.CStr(), x.Length(), y.CStr(), y.Length());
}

void XELLibraryText::Fill(const XELOpt& record) {
  Clear();
  for (const XELOpt* child = record.FirstChild(); child != nullptr; child = record.NextChild(child)) {
    XELWideString text = child->AsText();
    std::size_t nul = text.View().find(u'\0');
    if (nul != std::u16string_view::npos) text = XELWideString(text.View().substr(0, nul));
    Add(std::move(text));
  }
}

namespace {

struct SortContext {
  XELLibraryText::Compare compare;
  void* context;
};

int CompareEntries(void* context, const void* a, const void* b) {
  auto* sort = static_cast<SortContext*>(context);
  return sort->compare(sort->context, static_cast<const XELLibraryTextItem*>(a),
                       static_cast<const XELLibraryTextItem*>(b));
}

}  // namespace

void XELLibraryText::Sort(Compare compare, void* context) {
  DropIndex();
  if (indexCount <= 0) return;
  // Only pointers are sorted, gathered in chain order; the entries and both chains stay as they
  // are.
  XELPointerIndex order;
  order.items.reserve(static_cast<std::size_t>(indexCount));
  for (XELLibraryTextItem* item = firstText;
       item != nullptr && order.items.size() < static_cast<std::size_t>(indexCount); item = item->nextText)
    order.items.push_back(item);
  SortContext sort{compare, context};
  XELSort(order, &CompareEntries, &sort);
  index.reserve(order.items.size());
  for (void* item : order.items) index.push_back(static_cast<XELLibraryTextItem*>(item));
}

XELCustomOrderItem& XELCustomOrderInsert(XELCustomOrder& list, std::int32_t after, std::int32_t number) {
  auto item = std::make_unique<XELCustomOrderItem>();
  item->number = number;
  XELCustomOrderItem* at = nullptr;
  // Searching from the tail finds the last match: with 3 1 3 2 and `after` 3, the new item lands
  // between the second 3 and the 2.
  if (after != -1)
    for (at = list.last; at != nullptr && at->number != after;) at = at->prev;
  return list.InsertBefore(std::move(item), at != nullptr ? at->next : nullptr);
}

void XELCustomOrderNormalize(XELCustomOrder& list, std::int32_t n) {
  if (n <= 0) {
    list.Clear();
    return;
  }
  // With n = 4, the list 2 7 2 0 becomes 2 0 1 3.
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (XELCustomOrderItem* item = list.first; item != nullptr;) {
    // Taken first, because the item may be deleted below.
    XELCustomOrderItem* next = item->next;
    // The range tests must precede the lookup, which would otherwise index outside `seen`.
    if (item->number < 0 || item->number >= n || seen[static_cast<std::size_t>(item->number)])
      delete item;
    else
      seen[static_cast<std::size_t>(item->number)] = true;
    item = next;
  }
  for (std::int32_t number = 0; number < n; ++number)
    if (!seen[static_cast<std::size_t>(number)]) XELCustomOrderInsert(list, -1, number);
}
