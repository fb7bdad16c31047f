// How alike two short texts are (preview lines, titles, words): the
// duplicate search and the book-information editor decide with these
// whether two books are the same book written differently. Pure functions.
#pragma once
#include <cstdint>

#include "XELWideString.h"

class XELTextSimilarity {
 public:
  // One suffix of one of the two texts.
  struct Suffix {
    const char16_t* units;
    std::int32_t length;  // units from here to the end of its text
    bool first;           // a suffix of the first text
  };

  // Units of A and of B covered by shared pieces of at least 2 units, each
  // piece taken only when it covers something new on both sides; the
  // smaller of the two counts. Case-sensitive; 0 when either is empty.
  // `context` is handed to the sort only.
  static std::int32_t Score(void* context, const XELWideString& a, const XELWideString& b);
  // Ordinal by unsigned code unit, a proper prefix first: -1, 0 or 1.
  static int CompareSuffixes(void* context, const Suffix* x, const Suffix* y);
  // The percentage (0..100, rounded down) of B's units whose code unit
  // occurs anywhere in A. `table` has 65,536 entries, all 0 on entry and all
  // 0 again on return; nothing is allocated.
  static std::int32_t SharedUnitPercent(std::uint8_t* table, const XELWideString& a, const XELWideString& b);
};
