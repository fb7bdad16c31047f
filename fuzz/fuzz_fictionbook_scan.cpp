// The bytes of any FictionBook a user opens reach the walks that decide
// whether its beginning is analysed alone: the walk to the beginning's end
// and the walk bounding the text lines after it. Both must end in one pass
// over the bytes (a slow input is a fault: run with a low -timeout), and
// what they give must be sound: the beginning is a prefix of the bytes at
// most half their length, ending at a tag and closed by a run of end tags
// of the form the engine reads back, the outermost a FictionBook's; the
// bounds are non-negative, a long line is also a line, the readings of
// bytes beyond ASCII change the long lines only, and reading ASCII alone
// never finds more of them.
//
// The beginning needs a quarter of a megabyte of body text at the
// program's threshold; the walk also runs with a small one so that inputs
// of a few kilobytes reach the cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "XEL_FictionBookScan.h"

using namespace xel_fictionbook_scan;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool NameByte(char c) {
  return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/' && !(c >= 'A' && c <= 'Z');
}

// `endTags` is "</name>" repeated, each name of lower-case tag bytes; the
// last one closes the FictionBook, and a body is among them.
void CheckEndTags(std::string_view endTags) {
  std::string_view last;
  bool body = false;
  for (std::size_t at = 0; at < endTags.size();) {
    Check(endTags.substr(at, 2) == "</");
    std::size_t end = at + 2;
    while (end < endTags.size() && NameByte(endTags[end])) ++end;
    Check(end > at + 2 && end < endTags.size() && endTags[end] == '>');
    last = endTags.substr(at + 2, end - at - 2);
    body = body || last == "body";
    at = end + 1;
  }
  Check(last == "fictionbook" && body);
}

std::string_view Beginning(std::string_view bytes, std::size_t textBytes) {
  std::string endTags;
  const std::string_view beginning = FictionBookBeginning(bytes, endTags, textBytes);
  if (beginning.empty()) return beginning;
  Check(beginning.data() == bytes.data() && beginning.size() <= bytes.size() / 2);
  Check(beginning.back() == '>');
  CheckEndTags(endTags);
  return beginning;
}

void Bound(std::string_view rest) {
  std::size_t tags = 0;
  for (const char c : rest) tags += c == '<' ? 1 : 0;
  RestLines ascii;
  const bool asciiBound = BoundRestLines(rest, TextReading::kAsciiOnly, ascii);
  // A line ends at a tag or at the end; a long line holds that many letters.
  Check(ascii.lines >= 0 && ascii.longLines >= 0 && ascii.longLines <= ascii.lines);
  Check(static_cast<std::size_t>(ascii.lines) <= tags + 1);
  for (const TextReading reading : {TextReading::kUtf8, TextReading::kUpperQuarterLetters}) {
    RestLines bound;
    Check(BoundRestLines(rest, reading, bound) == asciiBound);
    Check(bound.lines == ascii.lines && bound.longLines >= ascii.longLines && bound.longLines <= bound.lines);
    Check(static_cast<std::uint64_t>(bound.longLines) * kLongLineLetters <= rest.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::size_t textBytes : {kBeginningTextBytes, std::size_t{64}}) {
    const std::string_view beginning = Beginning(bytes, textBytes);
    if (!beginning.empty()) Bound(bytes.substr(beginning.size()));
  }
  Bound(bytes);
  return 0;
}
