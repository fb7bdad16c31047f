// Text from outside files (book lists, markup tables, option texts) reaches
// the strict parsers and the string helpers: none may crash, overrun or hit
// undefined behaviour on any input. The input is read as UTF-16LE units; a
// unit U+0001 splits it into a text, a needle and an inserted text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "XELChars.h"
#include "XELParse.h"
#include "XELStringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::u16string parts[3];
  std::size_t part = 0;
  for (char16_t u : units) {
    if (u == 1 && part < 2) {
      ++part;
    } else {
      parts[part].push_back(u);
    }
  }
  const XELWideString text(parts[0]);
  const XELWideString needle(parts[1]);
  const XELWideString inserted(parts[2]);

  volatile std::int64_t sink = std::int64_t{XELToInt(text, 0)} + XELHexToInt(text, 0);
  volatile long double real = XELToFloat(text, 0);
  bool date = false;
  bool time = false;
  volatile double when = XELParseDateTime(text, date, time);
  (void)real;
  (void)when;

  sink = sink + static_cast<std::int64_t>(XELTransliterate(text).size());
  sink = sink + XELCapitaliseWordsLastUpper(text).Length() + XELCapitaliseLines(text).Length();
  sink = sink + XELTrim(text).Length() + XELTrimNonLetters(text).Length() + XELCollapseSpaces(text).Length();
  // Replacement output can grow by the product of the lengths; keep it small.
  if (text.Length() * (inserted.Length() + 1) < 100000) {
    sink = sink + XELReplaceAll(text, needle, inserted).Length();
    sink = sink + XELReplaceAllRepeat(text, needle, inserted).Length();
    if (needle.Length() > 0) sink = sink + XELReplaceCharWithString(text, needle[0], inserted).Length();
  }
  sink = sink + XELCompareNaturalNoCase(text.Data(), text.Length(), needle.Data(), needle.Length());
  sink = sink + XELFindNoCase(text.Data(), text.Length(), needle.Data(), needle.Length(), 1);
  sink = sink + XELGetLineW(parts[0], static_cast<std::int32_t>(parts[1].size())).size();
  (void)sink;
  return 0;
}
