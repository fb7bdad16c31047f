/*
 * Holds a library book open through a counted reference to its record, and keeps a sorted set of
 * old text positions with their new ones. Open must succeed before LoadIndexes; both return true
 * on failure and leave the book closed. Errors thrown while reading are caught there and end in
 * Close, which gives back the stream and then the reference.
 */
#include "XEL_BookObject.h"

#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"

XELBookObject::~XELBookObject() {
  Close();
}

bool XELBookObject::Open(XELLibraryFile& record) {
  Close();
  // Close leaves these three as they were, so values of the previous book are reset here.
  textStart = 0;
  textSize = 0;
  options.ClearChildren();
  if (record.missing ||
      (record.collection != nullptr && record.collection->kind == XELLibraryCollection::kOutsideIndex))
    return true;
  // Set together with the reference, so that Close can release it on every failure path below.
  libraryFile = &record;
  record.AddRef();
  if (record.securityContext == nullptr) {
    // The reference of a failed opening goes back at once.
    Close();
    return true;
  }
  record.PrepareRead({});
  try {
    textStream = record.container->OpenFile(kStreamText, kBookRootFolder, record.securityContext);
    textSize = textStream->Size();
    XELContainerOpenedFile* f = record.container->OpenFile(kStreamOptions, kBookRootFolder, record.securityContext);
    try {
      XELOpt::ReadFromContainer(options, *f, 0);
    } catch (...) {
      record.container->CloseFile(f);
      // Passes the error to the outer handler, which closes the text stream and the book.
      throw;
    }
    record.container->CloseFile(f);
    editsRecord = options.Find(kBookOptEdits);
  } catch (...) {
    Close();
    return true;
  }
  return false;
}

void XELBookObject::LoadIndex(std::u16string_view name, XELParagInfo& list) {
  XELContainer& c = *libraryFile->container;
  XELScopedStream f(c, c.OpenFile(name, kBookRootFolder, libraryFile->securityContext));
  XELLoadIndex(*f, list);
  f.Close();
}

bool XELBookObject::LoadIndexes() {
  if (libraryFile == nullptr || textStream == nullptr) return true;
  try {
    LoadIndex(kStreamIndex, paragraphIndex);
    LoadIndex(kStreamIndexRaw, lineIndex);
  } catch (...) {
    // If only the second index fails, the first is dropped too.
    Close();
    return true;
  }
  return false;
}

void XELBookObject::Close() {
  paragraphIndex.Clear();
  lineIndex.Clear();
  editsRecord = nullptr;
  if (libraryFile == nullptr) return;
  XELLibraryFile* record = libraryFile;
  // Cleared first, so a repeated Close returns early and cannot release twice.
  libraryFile = nullptr;
  if (textStream != nullptr && record->container != nullptr) {
    XELContainerOpenedFile* f = textStream;
    textStream = nullptr;
    try {
      record->container->CloseFile(f);
    } catch (...) {
      // The reference goes back all the same; the container closes with it.
    }
  }
  textStream = nullptr;
  record->Release();
}

// ---------------------------------------------------------------------------

XELAddrTranslate::XELAddrTranslate() : items(0, &XELAddrTranslate::Compare, nullptr) {}

XELAddrTranslate::~XELAddrTranslate() {
  Clear();
}

int XELAddrTranslate::Compare(void*, TBTreeItem* a, TBTreeItem* b) {
  std::uint64_t x = static_cast<XELAddrTranslateItem*>(a)->oldPosition;
  std::uint64_t y = static_cast<XELAddrTranslateItem*>(b)->oldPosition;
  // Compared rather than subtracted, because a 64-bit difference does not fit an int.
  return x < y ? -1 : x > y ? 1 : 0;
}

void XELAddrTranslate::Add(std::uint64_t oldPosition) {
  searchKey.oldPosition = oldPosition;
  auto* found = static_cast<XELAddrTranslateItem*>(items.Find(&searchKey));
  // The tree's Find may return the next higher item, hence the equality test.
  if (found != nullptr && found->oldPosition == oldPosition) return;
  auto item = std::make_unique<XELAddrTranslateItem>();
  item->oldPosition = oldPosition;
  item->owner = this;
  items.Insert(item.get());
  // Given up only after Insert, so a throwing Insert would not leak the item.
  item.release();
  // The new position may lie between the old bounds, so they are made empty.
  lowerBound = 0;
  upperBound = 0;
  lastItem = nullptr;
}

// With 100, 200 and 300 registered, 150 gives null and bounds 100 and 200; 350 gives null, 300 and
// all ones. A following search for exactly the upper item is answered from lastItem.
XELAddrTranslateItem* XELAddrTranslate::Find(std::uint64_t oldPosition) {
  if (upperBound > lowerBound && lastItem != nullptr && lastItem->oldPosition == oldPosition) return lastItem;
  searchKey.oldPosition = oldPosition;
  auto* found = static_cast<XELAddrTranslateItem*>(items.Find(&searchKey));
  lastItem = found;
  if (found != nullptr) {
    upperBound = found->oldPosition;
    auto* before = static_cast<XELAddrTranslateItem*>(items.Prev(found));
    lowerBound = before != nullptr ? before->oldPosition : 0;
    return found->oldPosition == oldPosition ? found : nullptr;
  }
  upperBound = ~std::uint64_t{0};
  auto* last = static_cast<XELAddrTranslateItem*>(items.Last());
  lowerBound = last != nullptr ? last->oldPosition : 0;
  return nullptr;
}

void XELAddrTranslate::Clear() {
  lastItem = nullptr;
  lowerBound = 0;
  upperBound = 0;
  while (TBTreeItem* first = items.First()) {
    // Unlinked before deletion, since the item is itself the tree node.
    items.Remove(first);
    delete static_cast<XELAddrTranslateItem*>(first);
  }
}
