// Reading-position files (".pos"): where a reader stands in a book, as a
// small UTF-8 XML document that other copies of the program read back.
//
// The writer's byte format is fixed: no byte-order mark, every UTF-16 unit
// encoded on its own (a surrogate pair becomes two three-byte sequences),
// CR LF line ends, no indentation, the percent with four decimals after
// rounding to five significant digits and always "." as decimal point.
// Nothing is escaped, so the characters that would break the document are
// left out of the texts instead: TAB, "<" and ">" as always, and "&" too (a
// raw "&" makes the file malformed for any XML reader), plus the quotation
// mark in the file name, which would end the attribute early.
//
// The reader keeps the quirks files rely on: names compared without case,
// only the first top-level "book" element looked at, text nodes taken from
// the first character above a blank, no character references decoded.
#pragma once
#include <cstdint>
#include <string>

#include "XELWideString.h"

class XELXMLData;

// What a position file names; the texts exactly as the file holds them.
struct XELPosFileFields {
  XELWideString fileName;
  XELWideString author;
  XELWideString title;
  XELWideString percent;
  XELWideString fragment;
};

// A reader takes at most this much of a file: real ones hold a fragment of
// about a hundred characters.
inline constexpr std::int64_t kPosFileReadLimit = 1 << 20;

// The author, title and fragment as written: without TAB, "<", ">" and "&".
XELWideString XELPosFileText(const XELWideString& text);
// The book file name as written: also without the quotation mark.
XELWideString XELPosFileName(const XELWideString& name);

// The percent of a position in millionths of the book (0 to 1,000,000) as a
// position file holds it: "0.0000", "12.3460", "100.0000".
std::string XELPosPercentText(std::int32_t millionths);

// The whole file. An empty file name (after the removals) gives the
// declaration line alone; a negative position writes no percent, an empty
// fragment no fragment line, an empty author or title no such line.
std::string XELPosFileBytes(const XELWideString& bookFileName, const XELWideString& author, const XELWideString& title,
                            std::int32_t millionths, const XELWideString& fragment);

// Creates or overwrites the file with the bytes; false when it cannot be
// created or not every byte was written (the disk is full).
bool XELWritePosFile(const XELWideString& path, const std::string& bytes);

// Replaces the tree under the root by the parsed file (at most
// kPosFileReadLimit bytes of it); false when the file cannot be opened, is
// empty or cannot be read. A readable file without a position is no failure.
bool XELReadPosFile(const XELWideString& path, XELXMLData& root);
// The parse alone, for bytes already in memory (the same limit applies).
void XELParsePosFile(const std::uint8_t* bytes, std::int64_t size, XELXMLData& root);

// Fills the fields from a parsed file: true when its first top-level "book"
// element has a "filename" attribute. The fields start empty either way.
bool XELInterpretPosFile(const XELXMLData& root, XELPosFileFields& out);

// A number typed or stored as text: blanks around it allowed, "." or the
// user's decimal separator; false for text that is no (finite) number.
bool XELParseNumber(const XELWideString& text, double& value);
// A file's percent as a number: "." or the user's decimal separator, -1 for
// text that is no number.
double XELPosPercentValue(const XELWideString& text);

// The text position p percent into [first, end): never end itself, so 100
// gives end - 1 and 0 gives first. -1 when p lies outside 0 to 100 or the
// book has no text.
std::int64_t XELPercentToPosition(std::int32_t first, std::int32_t end, long double p);
