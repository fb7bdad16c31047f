// Arbitrary bytes as the binary markup of a LIT book: the first byte picks
// the mode (package or document), the rest is decoded with a small manifest
// for references. The result is the bytes consumed or negative; the output
// is ASCII; nesting stays within the decoder's limit.
#include <cstddef>
#include <cstdint>

#include "formats/xel_lit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static XELLit* lit = [] {
    auto* l = new XELLit;
    l->Manifest(0).push_back({0, 0, XELWideString(u"chap1"), XELWideString(u"chap1.htm"), XELWideString(u"text/html")});
    l->Manifest(3).push_back({3, 0, XELWideString(u"pic"), XELWideString(u"pic.png"), XELWideString(u"image/png")});
    return l;
  }();
  const XELLit::Mode mode = (data[0] & 1) != 0 ? XELLit::Mode::Package : XELLit::Mode::Document;
  lit->Output().clear();
  lit->ResetDecoder();
  const std::int64_t length = static_cast<std::int64_t>(size - 1);
  const std::int64_t result = lit->DecodeMarkup(data + 1, length, mode, 0);
  if (result > length || result < -2) __builtin_trap();
  for (char c : lit->Output())
    if (static_cast<unsigned char>(c) >= 128) __builtin_trap();
  return 0;
}
