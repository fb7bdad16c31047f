// Splitting the library search's texts into words with wildcard modes.
#include "XEL_LibrarySearch.h"

#include <memory>

// Replaces the earlier words. An exact phrase becomes one word with its spaces and asterisks kept,
// even when the text is empty.
void XELLibFindText::SetPhrase(bool exact, XELWideString text) {
  Clear();
  auto add = [this](std::u16string_view word, std::uint8_t mode) {
    auto item = std::make_unique<XELLibFindTextItem>();
    item->text = XELWideString(word);
    item->matchMode = mode;
    Append(std::move(item));
  };
  if (exact) {
    add(text.View(), XELLibFindTextItem::kAnywhere);
    return;
  }
  std::u16string_view all = text.View();
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t space = all.find(u' ', start);
    if (space == std::u16string_view::npos) space = all.size();
    if (space == start) {
      ++start;
      continue;
    }
    std::size_t from = start, to = space;
    std::uint8_t mode = 0;
    // Leading and trailing asterisks each set one bit, so "*ing" gives 1, "pre*" gives 2 and
    // "*mid*" gives 3, which is kAnywhere. A word of asterisks alone shrinks to nothing and is
    // dropped.
    while (from < to && all[from] == u'*') {
      ++from;
      mode |= XELLibFindTextItem::kEndsWith;
    }
    while (to > from && all[to - 1] == u'*') {
      --to;
      mode |= XELLibFindTextItem::kBeginsWith;
    }
    if (to > from) add(all.substr(from, to - from), mode);
    start = space + 1;
  }
}
