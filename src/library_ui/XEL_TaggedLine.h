// One line of an open book as the paragraph editor shows it: plain text with
// inline tags for styles, links, pictures and the boundary between two text
// runs written without a blank, and back from that text to text atoms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class XELTextAtomRead;

// Tags of the editor, matched without case.
struct XELTaggedText {
  std::u16string text;
  bool indent = false;  // a tab led a text run
  // Where the reader's selection lies in the text (-1 when not in the line).
  std::int32_t selectionStart = -1;
  std::int32_t selectionEnd = -1;
};

// The line's atoms (read until the reader ends) as tagged text. The text
// runs starting at `selectionStart` and at `selectionEnd` mark the
// selection.
XELTaggedText XELLoadTaggedLine(XELTextAtomRead& reader, std::int64_t selectionStart, std::int64_t selectionEnd);

struct XELParsedLine {
  std::vector<std::uint8_t> atoms;
  std::int32_t words = 0;
};
// The tagged text as text atoms: the first word gets a leading tab when
// `indent` is set, a text not ending in a line feed gets a paragraph end.
// A "<" that starts no known tag is kept as a literal character.
XELParsedLine XELParseTaggedText(const std::u16string& text, bool indent);
