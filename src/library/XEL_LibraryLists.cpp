#include "XEL_LibraryLists.h"

#include "XELChars.h"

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
  bool linked = owner != nullptr;
  Detach();
  // A waiter that never sat in a record's list was never registered, so
  // nobody waits on it.
  if (linked && callback) callback(record);
}

int XELLibraryFullItem::CompareLines(void*, TBTreeItem* a, TBTreeItem* b) {
  const XELWideString& x = static_cast<XELLibraryFullItem*>(a)->text;
  const XELWideString& y = static_cast<XELLibraryFullItem*>(b)->text;
  return XELCompareNoCase(x.CStr(), x.Length(), y.CStr(), y.Length());
}
