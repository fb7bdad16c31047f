// Sort keys of texts: a text made once into a string of 16-bit units whose
// plain unit-by-unit order (a proper prefix first) is the order of one of the
// text compares the grid sorts by. A sort of 100,000 rows then compares flat
// arrays with no case table, no digit runs and no trip to the records.
#pragma once
#include <cstdint>
#include <vector>

enum class XELSortKeyRule : std::uint8_t {
  kNoCase,         // XELCompareNoCase
  kNatural,        // XELCompareNatural
  kNaturalNoCase,  // XELCompareNaturalNoCase
};

// Appends the key of a text to `out`; returns the number of units appended.
std::int32_t XELAppendSortKey(std::vector<char16_t>& out, const char16_t* text, std::int32_t length,
                              XELSortKeyRule rule);
// The same for an 8-bit text taken as Latin-1 units (the dates and sizes).
std::int32_t XELAppendSortKey(std::vector<char16_t>& out, const char* text, std::int32_t length, XELSortKeyRule rule);

// -1, 0 or 1: unit by unit as unsigned values, a proper prefix first.
int XELCompareSortKeys(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);

// The number of equal leading units of two keys.
std::int32_t XELSortKeyCommonLength(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);

// Units `from` to `from` + 3 of a key (0 past its end) packed into an
// integer. Of keys that agree before `from`, the one with the smaller packed
// units goes first; equal packed units decide nothing.
std::uint64_t XELSortKeyPrefix(const char16_t* key, std::int32_t length, std::int32_t from = 0);
