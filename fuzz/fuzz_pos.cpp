// Reading-position files: any bytes are read as a position file and
// interpreted; whatever they name is written again with the program's own
// writer, and that file must read back to the same texts (the writer drops
// the characters that would break the document, and the reader drops the
// blanks that lead a text). Seeds in corpus/pos/: the files of
// tests/fixtures/pos/ and two small files made with printf.
#include <cstddef>
#include <cstdint>
#include <string>

#include "XELStringUtils.h"
#include "XEL_PosFile.h"
#include "XEL_XML.h"

namespace {

// What a text comes back as: the writer's removals, then the blanks before
// the first character above U+0020 are lost, and a text of blanks is none.
XELWideString Reread(const XELWideString& written) {
  std::int32_t i = 0;
  while (i < written.Length() && written[i] <= 0x20) ++i;
  return XELWideString::Copy(written, i, written.Length() - i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELXMLData root(XELXMLData::kElement);
  XELParsePosFile(data, static_cast<std::int64_t>(size), root);
  XELPosFileFields f;
  if (!XELInterpretPosFile(root, f)) return 0;
  const double p = XELPosPercentValue(f.percent);
  const std::int64_t target = XELPercentToPosition(0, 1000, p);
  if (target >= 1000 || target < -1) __builtin_trap();

  const std::string bytes = XELPosFileBytes(f.fileName, f.author, f.title, 0, f.fragment);
  XELXMLData again(XELXMLData::kElement);
  XELParsePosFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()), again);
  XELPosFileFields g;
  const bool named = XELInterpretPosFile(again, g);
  const XELWideString name = XELPosFileName(f.fileName);
  if (named != !name.IsEmpty()) __builtin_trap();
  if (!named) return 0;
  if (!(g.fileName == name)) __builtin_trap();
  if (!(g.author == Reread(XELPosFileText(f.author)))) __builtin_trap();
  if (!(g.title == Reread(XELPosFileText(f.title)))) __builtin_trap();
  if (!(g.percent == XELWideString(u"0.0000"))) __builtin_trap();
  return 0;
}
