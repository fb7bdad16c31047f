// Outside bytes through the built-in code-page tables, and damaged tables
// through the walk. The first byte picks the mode and the second the code
// page (of the 195, by index). Mode even: the rest is text in that page; it
// must decode to at most one unit per byte, and the result must encode
// without overrunning the page's width. Mode odd: the rest is a conversion
// table of its own, walked over the page's real text and over itself; the
// walk must stay inside it. Seeds in corpus/codepage_tables/: text written
// with Python's codecs (cp1251, cp932, gb18030 with a cut four-byte
// sequence, cp037), EUC-TW bytes by hand, and three small tables by hand (a
// two-level table, a default-output prefix, a cut type-7 node).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XELCodepage.h"

namespace {

class OwnTable : public XELCodepageConverterBase {
 public:
  OwnTable(const std::uint8_t* table, std::uint32_t length, std::int32_t direction) {
    entry_ = XELCodepageEntry{1, 4, "", "", table, table, length, length};
    selected_ = &entry_;
    direction_ = direction;
  }

 private:
  XELCodepageEntry entry_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const XELCodepageEntry& page = XELCodepageList()[data[1] % XELCodepageCount];
  const std::uint8_t* rest = data + 2;
  const std::int32_t n = static_cast<std::int32_t>(size - 2);

  if ((data[0] & 1) == 0) {
    XELCodepageConverter c;
    if (c.Open(page.number, XELCodepageConverter::kDecode)) __builtin_trap();
    XELWideString text = c.Decode(rest, n);
    if (text.Length() > n || (n > 0 && text.Length() < 1)) __builtin_trap();
    XELMem bytes;
    c.Encode(text, bytes);
    if (bytes.Size() > std::uint32_t(text.Length()) * std::uint32_t(page.maxBytesPerChar)) __builtin_trap();
    return 0;
  }

  // A table in a block of its exact size, so that the sanitizer sees a read
  // past its end.
  std::vector<std::uint8_t> table(rest, rest + n);
  std::vector<std::uint8_t> out(64);
  for (std::int32_t direction : {0, 1}) {
    OwnTable walker(table.data(), static_cast<std::uint32_t>(table.size()), direction);
    std::int32_t consumed = 0, written = 0;
    walker.Convert(1000, page.decodeTable,
                   static_cast<std::int32_t>(page.decodeLength > 4096 ? 4096 : page.decodeLength), consumed, out.data(),
                   static_cast<std::int32_t>(out.size()), written);
    if (written > static_cast<std::int32_t>(out.size())) __builtin_trap();
    walker.Convert(1000, table.data(), n, consumed, out.data(), static_cast<std::int32_t>(out.size()), written);
    if (consumed > n) __builtin_trap();
  }
  return 0;
}
