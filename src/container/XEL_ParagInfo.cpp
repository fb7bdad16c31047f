#include "XEL_ParagInfo.h"

#include "XELChars.h"

std::int32_t XELParagInfo::Find(std::int64_t position) const {
  std::int32_t lo = 0;
  std::int32_t hi = count - 1;
  for (;;) {
    std::int32_t mid =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) + static_cast<std::uint32_t>(hi)) >> 1);
    if (mid == lo) return lo;
    if (position < positions_[static_cast<std::size_t>(mid)])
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
  if (position < positions_.front()) return 0;
  if (position >= positions_.back()) return count - 1;
  if (count == 2) return 0;
  return Find(position);
}

bool XELBookmark::Add(std::int32_t position, const XELWideString& text) {
  XELBookmarkObject* before = first;
  while (before != nullptr && before->position <= position) {
    if (before->position == position &&
        XELCompare(before->text.CStr(), before->text.Length(), text.CStr(), text.Length()) == 0)
      return true;
    before = before->next;
  }
  auto entry = std::make_unique<XELBookmarkObject>();
  entry->position = position;
  entry->text = text;
  InsertBefore(std::move(entry), before);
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
