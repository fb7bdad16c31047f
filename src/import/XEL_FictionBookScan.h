// The walks over a FictionBook's raw bytes that decide whether its beginning
// can be analysed alone, ahead of the whole file: where the beginning ends,
// with the end tags that close it, and bounds on the text lines after it.
// Both run on any file a user opens, in one pass over its bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xel_fictionbook_scan {

// The early book holds this many letters and then its paragraph's end: far
// more than a screen, so that the page shown never reaches its end.
inline constexpr std::int64_t kEarlyPageLetters = 65536;
// The body text (bytes other than blanks) the beginning takes in: at two
// bytes a letter, twice the early page's letters.
inline constexpr std::size_t kBeginningTextBytes = 4 * kEarlyPageLetters;
// A line of this many letters counts as long for the text format.
inline constexpr std::int64_t kLongLineLetters = 80;

// Where a FictionBook's beginning ends: after the end tag of a paragraph of
// the body once the body has had `textBytes` of text, with the
// metadata block closed and a title in the body before it. The bytes up to
// there and the end tags of the elements open there (innermost first).
// Empty for a document that is not a well-formed FictionBook up to there,
// that is not much longer, or whose beginning holds what it cannot show
// alone: a picture (its bytes come at the end of the file), a link (its
// target mostly comes later), preformatted text or binary data. The
// program always cuts at kBeginningTextBytes; the fuzz target cuts small
// inputs with a smaller one.
std::string_view FictionBookBeginning(std::string_view bytes, std::string& endTags,
                                      std::size_t textBytes = kBeginningTextBytes);

// How the walk over the rest reads bytes beyond ASCII: as UTF-8, as a
// one-byte page whose upper quarter (0xC0 to 0xFF) is letters throughout,
// or not at all.
enum class TextReading { kUtf8, kUpperQuarterLetters, kAsciiOnly };

// Bounds on the lines with text of a FictionBook's bytes after its
// beginning: at most `lines` (every run of text between two tags that may
// end a line counts as one), at least `longLines` of kLongLineLetters or
// more (paragraphs whose text, with only emphasis, strong and link tags in
// it, makes that many letters; each opens a line of its own). False for
// bytes that hold what the walk cannot bound: an element other than those
// of a FictionBook's body, whose handler may remove text, make words or
// preformat.
struct RestLines {
  std::int64_t lines = 0;
  std::int64_t longLines = 0;
};

bool BoundRestLines(std::string_view rest, TextReading reading, RestLines& bound);

}  // namespace xel_fictionbook_scan
