#include "XEL_ParagInfo.h"

#include <algorithm>
#include <vector>

#include "XELChars.h"

std::int32_t XELParagInfo::Find(std::int64_t position) const {
  std::int32_t lo = 0;
  std::int32_t hi = count - 1;
  for (;;) {
    std::int32_t mid =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) + static_cast<std::uint32_t>(hi)) >> 1);
    if (mid == lo) return lo;
    if (position < PositionAt(mid))
      hi = mid;
    else
      lo = mid;
  }
}

std::int64_t XELParagInfo::ResolvePosition(std::int64_t position) const {
  if (!XELIsReferencePosition(position)) return position;
  std::int32_t n = XELReferenceParagraph(position);
  return n < count ? PositionAt(n) : 0;
}

std::int32_t XELParagInfo::Locate(std::int64_t position) const {
  if (count < 2) return -1;
  if (position < PositionAt(0)) return 0;
  if (position >= Last()) return count - 1;
  if (count == 2) return 0;
  return Find(position);
}

bool XELBookmark::Add(std::int32_t position, const XELWideString& text) {
  // Books store their bookmarks in order, so a load appends each one; an
  // entry before the first is put in front. Only one in between searches,
  // by halves over the list's pointer array, which is then kept in step
  // with the insertion instead of being rebuilt for the next one.
  XELBookmarkObject* before = nullptr;  // the first entry at a greater position
  std::vector<XELBookmarkObject*> items;
  std::size_t at = 0;
  if (last != nullptr && last->position > position) {
    if (first->position > position) {
      before = first;
    } else {
      BuildIndex();
      items = std::move(index);
      const auto found = std::upper_bound(items.begin(), items.end(), position,
                                          [](std::int32_t p, const XELBookmarkObject* b) { return p < b->position; });
      before = *found;
      at = static_cast<std::size_t>(found - items.begin());
    }
  }
  // Entries of one position stand together, right in front of `before`.
  for (const XELBookmarkObject* b = before != nullptr ? before->prev : last; b != nullptr && b->position == position;
       b = b->prev) {
    if (XELCompare(b->text.CStr(), b->text.Length(), text.CStr(), text.Length()) == 0) {
      index = std::move(items);
      return true;
    }
  }
  auto entry = std::make_unique<XELBookmarkObject>();
  entry->position = position;
  entry->text = text;
  XELBookmarkObject& added = InsertBefore(std::move(entry), before);
  if (!items.empty()) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), &added);
    index = std::move(items);
  }
  return false;
}

void XELUndoPos::Add(std::int64_t position, bool resetCursor) {
  if (last != nullptr && last->position == position) return;
  XELUndoPosItem& entry = Append();
  if (count > kLimit) delete first;  // clears the cursor when it pointed there
  entry.position = position;
  if (resetCursor) current = nullptr;
}

std::int64_t XELUndoPos::Back() {
  if (count == 0) return kNone;
  XELUndoPosItem* candidate = current == nullptr ? last : current->prev;
  if (candidate == nullptr) return kNone;
  current = candidate;
  return candidate->position;
}
