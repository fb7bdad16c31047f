// Markup text from outside files reaches the reference decoders and the
// table look-ups: none may crash, overrun or loop, whatever the text. The
// input is read as UTF-16LE units. Every walk over the text must end: each
// decoded reference moves the position forward and never past the end, and
// what it decodes is a character a text may hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEL_MarkupTables.h"
#include "XEL_References.h"

namespace {

bool Sound(char32_t code) {
  return code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

void Walk(const std::u16string& units, bool percentEscapes) {
  const auto n = static_cast<std::int32_t>(units.size());
  std::int32_t position = 0;
  while (position < n) {
    const std::int32_t before = position;
    char32_t code = 0;
    if (XELDecodeReference(units.data(), n, position, code, percentEscapes)) {
      if (position <= before || position > n || !Sound(code)) __builtin_trap();
      char16_t pair[2];
      if (XELCodePointToUtf16(code, pair) < 1) __builtin_trap();
    } else {
      if (position != before) __builtin_trap();
      ++position;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  Walk(units, false);
  Walk(units, true);

  const XELWideString text(units);
  // A reference is at least three units and decodes to at most two.
  if (XELDecodeEntities(text).Length() > text.Length()) __builtin_trap();

  volatile std::int64_t sink = XELEntityCodeOfName(units) + XELCharsetCodePageOfName(units);
  const char* name = XELLangCodeNameOfCode(units);
  sink = sink + (name != nullptr ? 1 : 0);
  for (char16_t u : units) sink = sink + XELSymbolFontToUnicode(u);
  if (!units.empty()) {
    if (const char* entity = XELEntityNameOfCode(units[0] | static_cast<std::uint32_t>(units.back()) << 16)) {
      sink = sink + entity[0];
    }
  }
  (void)sink;
  return 0;
}
