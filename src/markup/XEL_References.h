// Character references in markup text: "&#65;", "&#x41;", "&amp;" and, in
// link targets and file names, "%41".
//
// Each decoder looks at one position of a UTF-16 text (0-based; only units
// below `length` are read). When a reference starts there it returns true,
// stores the character in `code` and moves `position` past the reference,
// never beyond `length`; otherwise it returns false and changes nothing.
// The caller copies the unit unchanged when no decoder applies, and decides
// what to keep of a decoded character (the engine drops controls, for one).
//
// A decoded character is always one a text may hold: never 0, never a lone
// surrogate, never above U+10FFFF; U+FFFD stands in for those. Characters
// above U+FFFF are kept (XELCodePointToUtf16 writes them as a pair).
#pragma once
#include <cstdint>

// "&#" decimal digits, or "&#x" / "&#X" hexadecimal digits, with an optional
// ";" after them. With `percentEscapes` also "%" and two hexadecimal digits:
// callers allow those in link targets and file names only, never in body
// text ("100%41" is a number and a word). Escapes that together form one
// UTF-8 character ("%D0%9F") decode to that character; any other escape
// gives the byte's own value.
bool XELDecodeNumericReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code,
                               bool percentEscapes);

// "&" name ";" for a known entity name (XELEntityCodeOfName, case matters).
// The ";" may be missing only when the name runs to the end of the text (or
// to a NUL unit, which ends a text). A blank inside the name, an empty name
// or an unknown one is no reference.
bool XELDecodeNamedReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code);

// The numeric decoder, then the named one.
bool XELDecodeReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code,
                        bool percentEscapes);

// The character as UTF-16 into `units`: 1 unit, or 2 (a surrogate pair)
// above U+FFFF. Returns the count.
std::int32_t XELCodePointToUtf16(char32_t code, char16_t units[2]);
