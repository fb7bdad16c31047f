// Walking the lines of a record's text without a list of them: the filing of
// every book at start-up and the walk over every book at a node click split
// texts into lines, and a new list per text was a good part of their cost.
#pragma once
#include <cstddef>
#include <string_view>

// Calls `each` for every line of a text split at CR, LF or CR LF (as
// XELLibrary::SplitLines splits it: an empty text has no lines, a break at
// the very end opens none) until it returns true; true when one did.
template <typename Each>
bool XELAnyLine(std::u16string_view text, Each each) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    if (each(text.substr(start, i - start))) return true;
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
  }
  return false;
}
