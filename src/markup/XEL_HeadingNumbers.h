// Chapter numbers of heading lines: reading a Roman or decimal number from a
// line's word, and chaining numbered lines into sequences (1, 2, 3 ... or
// "1.1", "1.2" ...) so that the heading pass can tell chapter numbers from
// page numbers.
//
// A line keeps up to four numbers in its number slots; -1 marks a free slot
// (the caller sets all four to -1 before the first use). A Roman number is
// stored with XELRomanNumberMark added, a decimal number as it is.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::int32_t XELRomanNumberMark = 0x40000000;
inline constexpr std::int32_t XELHeadingNumberSlots = 4;

// Reads the chapter number of a heading text into the first free slots.
// Trailing full stops and commas aside, a text made only of Roman numeral
// letters (Latin I V X L C D M in either case, or the Unicode Roman numerals
// U+2160..U+217F) is one Roman number ("XIV." gives 14 + XELRomanNumberMark;
// "IIX", two subtractions in a row, is none). Otherwise every run of the
// digits 0-9 is a decimal number ("1.2.3" gives 1, 2 and 3); 0 is not a
// number, and neither is a run too large to tell from a Roman-marked value.
// True when a number was read, whether or not a slot was free for it.
bool XELParseHeadingNumber(std::u16string_view text, std::int32_t (&slots)[XELHeadingNumberSlots]);

// The printed width of a decimal number: 1 for 0..9 up to 4 for 1000..9999;
// -1073741824 for a negative number or one of 10000 or more, which includes
// every Roman-marked number.
std::int32_t XELDigitCount(std::int32_t n);

// A numbered line that may belong to a chain: its position among the lines
// of the part, and its number slots.
struct XELNumberedLine {
  std::int32_t lineIndex = 0;
  std::int32_t numbers[XELHeadingNumberSlots] = {-1, -1, -1, -1};
};

// A link from a candidate to the next member of its chain.
struct XELNumberLink {
  std::int32_t next = -1;  // index of the candidate, -1 when none
  std::int32_t slot = -1;  // the slot whose number goes up by one
};

// For each candidate (in line order), the first later candidate whose number
// in some slot is one greater than its own number in the same slot, looking
// at the first `slotCount` slots (1 for page numbers, 4 for chapter numbers).
// Several candidates may link to the same one. The look-up goes through a
// map by number, so a part with many numbered lines costs n log n.
std::vector<XELNumberLink> XELLinkNumberedLines(std::span<const XELNumberedLine> candidates, std::int32_t slotCount);

// The candidates that belong to a chain of at least two members (they have a
// link or are linked to): the page numbers to neutralise.
std::vector<bool> XELChainMembers(std::span<const XELNumberLink> links);

// The chapter-number rule over chains linked with all four slots: a chain
// starts at a candidate no link reaches and follows the links. Members of a
// chain of at least 4 lines whose average distance in line index between
// successive members exceeds 16, and whose first number (in the slot of its
// first link) divided by 5 is less than its number of links, are marked. A
// Roman-marked number never passes that last test. The caller still checks
// each marked line's word count.
std::vector<bool> XELChapterNumberLines(std::span<const XELNumberedLine> candidates,
                                        std::span<const XELNumberLink> links);
