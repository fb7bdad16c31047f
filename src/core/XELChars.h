// Character tables and the primitives on counted UTF-16 text.
//
// Every case-insensitive compare, sort and search of the program goes through
// these tables, never through the C locale, so the same texts compare the
// same way on every machine. The tables follow the Unicode Character Database
// 5.1.0 for the Basic Multilingual Plane; they are stored as run lists made by
// tools/gen_unicode and expanded once before main runs.
//
// The primitives take (pointer, length) pairs, the way XELWideString holds its
// text, so no text is scanned for its end and none of them allocates. They
// are the string's Compare, Find, StartsWith ... family; they live here as
// free functions because XELWideString itself is a plain value class.
// Search positions are 1-based; 0 means not found.
#pragma once
#include <cstdint>

// --- Tables ----------------------------------------------------------------

// Class bits of XELCharClass. Bit 64 is never set.
enum : std::uint8_t {
  XELClassLetter = 1,
  XELClassDigit = 2,  // digit or other number
  XELClassUpper = 4,
  XELClassLower = 8,
  XELClassPunct = 16,
  XELClassDash = 32,  // dash or connector punctuation
  XELClassMark = 128  // combining mark (carries the letter bit too)
};

// A transliteration record: an upper-case unit, its lower-case twin (0 for a
// record of one unit) and an ASCII text of 1 to 6 characters. A case pair's
// text is stored in upper case.
struct XELTranslitRecord {
  std::uint16_t upper;
  std::uint16_t lower;
  char text[7];
};

// Filled by XELBuildCaseTables before main and read-only afterwards (the
// main thread and workers may read them without locks).
extern std::uint16_t XELUpperMap[65536];
extern std::uint16_t XELLowerMap[65536];
extern std::uint8_t XELCharClass[65536];
// 1-based number of a unit's record in XELTranslitTable; 0 when it has none.
extern std::uint16_t XELTranslitIndex[65536];
// The records in table order, ended by a record whose two units are 0.
extern const XELTranslitRecord XELTranslitTable[];

// Builds the four tables. It runs from a static initialiser that comes before
// every ordinary one of the program; a second call does nothing.
void XELBuildCaseTables();

inline char16_t XELToUpper(char16_t unit) {
  return static_cast<char16_t>(XELUpperMap[unit]);
}
inline char16_t XELToLower(char16_t unit) {
  return static_cast<char16_t>(XELLowerMap[unit]);
}
// Letter or digit: the characters words are made of.
inline bool XELIsWordChar(char16_t unit) {
  return (XELCharClass[unit] & (XELClassLetter | XELClassDigit)) != 0;
}
inline bool XELIsLetter(char16_t unit) {
  return (XELCharClass[unit] & XELClassLetter) != 0;
}

// --- Comparison ------------------------------------------------------------
// -1, 0 or 1. Ordinal: unit by unit as unsigned values; a proper prefix sorts
// first. NoCase compares the XELUpperMap form of every unit (no full case
// folding: U+00DF and "SS" differ).
int XELCompare(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);
int XELCompareNoCase(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);
// Natural order: runs of ASCII digits compare by their value ("a2" < "a10",
// "01" equals "1"), everything else as above.
int XELCompareNatural(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);
int XELCompareNaturalNoCase(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);

// Number of equal leading units (0 when either text is empty).
std::int32_t XELCommonPrefixLength(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB);
std::int32_t XELCommonPrefixLengthNoCase(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                                         std::int32_t lengthB);

// True when the affix has at least one unit, is not longer than the text and
// equals its start (end).
bool XELStartsWith(const char16_t* text, std::int32_t length, const char16_t* prefix, std::int32_t prefixLength);
bool XELEndsWith(const char16_t* text, std::int32_t length, const char16_t* suffix, std::int32_t suffixLength);
bool XELStartsWithNoCase(const char16_t* text, std::int32_t length, const char16_t* prefix, std::int32_t prefixLength);
bool XELEndsWithNoCase(const char16_t* text, std::int32_t length, const char16_t* suffix, std::int32_t suffixLength);

// --- Search (1-based positions, 0 = not found) -----------------------------
// First occurrence of the needle that begins at or after start (a start
// below 1 counts as 1); an empty needle is never found.
std::int32_t XELFind(const char16_t* text, std::int32_t length, const char16_t* needle, std::int32_t needleLength,
                     std::int32_t start);
std::int32_t XELFindNoCase(const char16_t* text, std::int32_t length, const char16_t* needle, std::int32_t needleLength,
                           std::int32_t start);
// First unit equal to the given one at or after start (below 1: from 1).
std::int32_t XELFindChar(const char16_t* text, std::int32_t length, char16_t unit, std::int32_t start);
// Last unit equal to the given one at or before start (below 1: from the end).
std::int32_t XELFindCharReverse(const char16_t* text, std::int32_t length, char16_t unit, std::int32_t start);
