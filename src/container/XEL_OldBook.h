// Books written by earlier versions of the program: one ".book" file with a
// fixed header, the text in a simple byte coding, a table of paragraph
// starts, a table of line starts, the book's option record and two keyed
// digests (the byte layout is in docs/formats.md, "Old-format books").
//
// This unit only reads them; XEL_OldBookConvert turns one into a book
// container. Everything read from the file is checked against the file's
// size before it is used: a file that does not hold together is "not an old
// book" and is left alone.
#pragma once
#include <cstdint>
#include <vector>

#include "XEL_Options.h"

class XELFile;

inline constexpr std::int32_t kOldBookHeaderSize = 40;
inline constexpr std::int32_t kOldBookDigestLength = 16;

// The header fields, widened to 64 bits before any sum is formed, so no
// value of the file can wrap a check.
struct XELOldBookHeader {
  std::int64_t paragraphTable = 0;  // A
  std::int64_t paragraphCount = 0;  // N1
  std::int64_t lineTable = 0;       // B
  std::int64_t lineCount = 0;       // N2
  std::int64_t options = 0;         // C
};

// Tests the first 40 bytes of a file of `fileSize` bytes; false when they
// are not the header of an old book. Besides the format's own rules it asks
// the tail digest to fit behind the option record, so every offset and count
// it accepts lies inside the file.
bool XELOldBookCheckHeader(const std::uint8_t* header, std::int64_t fileSize, XELOldBookHeader& out);

enum class XELOldBookForm { NotABook, Compact, Legacy };

// Which seed the digests match, and so which form the option record has.
XELOldBookForm XELOldBookCheckDigests(XELFile& file, const XELOldBookHeader& header);

// One old book in memory, all but its text.
struct XELOldBook {
  XELOldBookHeader header;
  bool legacy = false;
  std::vector<std::int64_t> paragraphs;  // file offsets of the paragraph starts, the end last
  std::vector<std::int64_t> lines;       // file offsets of the line starts, the end last
  XELOpt options;
};

// Reads the header, the digests (unless checkDigests is false: the fuzz
// target's way past them), both tables and the option record. False when
// the file is not an old book: a header value, a digest, or a table entry
// outside the text area or going backwards. A damaged option record throws
// XELOptError; the file layer throws XELFileError.
bool XELReadOldBook(XELFile& file, XELOldBook& book, bool checkDigests = true);

// What the text pass produces, atom by atom.
class XELOldBookTextSink {
 public:
  virtual ~XELOldBookTextSink() = default;
  virtual void Text(const char16_t* units, std::int32_t count) = 0;
  virtual void Spaces(std::int32_t count) = 0;
  virtual void ParagraphEnd() = 0;
  // The line that ends here was the line-table entry `line` (1-based: the
  // end of line n is entry n); paragraphEnds says the paragraph table has
  // reached this point.
  virtual void LineEnd(std::int32_t line, bool paragraphEnds) = 0;
};

// Decodes the text of a book read by XELReadOldBook line by line. It raises
// nothing of its own: a run that would cross the end of its line ends the
// line there, and the bytes up to the next line are skipped.
void XELOldBookReadText(XELFile& file, const XELOldBook& book, XELOldBookTextSink& sink);
