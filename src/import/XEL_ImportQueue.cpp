/*
 * Keeps the import jobs in a list linked through the jobs themselves. Jobs enter through
 * InsertAfter and leave through their own destructor, so deleting a job is enough to keep first,
 * last and count right.
 */
#include "XEL_ImportQueue.h"

XELImportFileQueueItem::~XELImportFileQueueItem() {
  if (owner != nullptr) owner->Unlink(this);
}

void XELImportFileQueue::Unlink(XELImportFileQueueItem* item) {
  if (item->previous != nullptr)
    item->previous->next = item->next;
  else
    first = item->next;
  if (item->next != nullptr)
    item->next->previous = item->previous;
  else
    last = item->previous;
  item->next = item->previous = nullptr;
  item->owner = nullptr;
  --count;
}

XELImportFileQueueItem* XELImportFileQueue::InsertAfter(XELImportFileQueueItem* after) {
  auto* item = new XELImportFileQueueItem;
  item->owner = this;
  item->previous = after;
  // Taken before after->next is overwritten below, or the rest of the list would be lost.
  item->next = after != nullptr ? after->next : first;
  if (item->next != nullptr)
    item->next->previous = item;
  else
    last = item;
  if (after != nullptr)
    after->next = item;
  else
    first = item;
  ++count;
  return item;
}

XELImportFileQueueItem* XELImportFileQueue::Append() {
  return InsertAfter(last);
}

XELImportFileQueueItem* XELImportFileQueue::AppendFile(const XELWideString& path, const XELWideString& member) {
  XELImportFileQueueItem* item = Append();
  item->Path = path;
  item->Member = member;
  item->Kind = kImportJobFile;
  return item;
}

// Each delete unlinks its job and moves last to the one before, which ends the loop.
void XELImportFileQueue::Clear() {
  while (last != nullptr) delete last;
}
