// Reading-position files: UTF-8 bytes decoded and parsed by the small XML
// reader, plus the other decoders of outside text in the same unit (by
// byte-order mark, the UTF-8 tests, the byte-string form). The parsed tree's
// links must be consistent in both directions. Seeds in corpus/xml/: files
// written by Python's ElementTree and by xmllint (see tests/fixtures/pos/)
// and small tag edge cases (printf).
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEL_XML.h"

namespace {
void Check(const XELXMLData* node) {
  const XELXMLData* prev = nullptr;
  for (const XELXMLData* c = node->FirstChild; c; c = c->Next) {
    if (c->Parent != node || c->Prev != prev) __builtin_trap();
    if (c->Kind < 1 || c->Kind > 4) __builtin_trap();
    const XELXMLDataValue* pa = nullptr;
    for (const XELXMLDataValue* a = c->FirstAttr; a; a = a->Next) {
      if (a->Element != c || a->Prev != pa) __builtin_trap();
      pa = a;
    }
    if (c->LastAttr != pa) __builtin_trap();
    prev = c;
  }
  if (node->LastChild != prev) __builtin_trap();
}

void CheckAll(const XELXMLData* root) {
  // Walk without recursion: the input may nest deeply.
  const XELXMLData* n = root;
  while (n) {
    Check(n);
    if (n->FirstChild) {
      n = n->FirstChild;
      continue;
    }
    while (n && n != root && !n->Next) n = n->Parent;
    n = (n && n != root) ? n->Next : nullptr;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto n = static_cast<std::int64_t>(size);
  XELWideString text = XELUtf8ToWide(data, n);
  if (text.Length() > 2 * n) __builtin_trap();
  XELXMLData root(XELXMLData::kElement);
  XELXMLData::Parse(&root, text);
  CheckAll(&root);
  XELXMLData::Parse(&root, XELDecodeTextByBom(data, n));
  CheckAll(&root);

  bool looks = XELLooksLikeUtf8(data, n);
  std::u16string bytes(data, data + size);
  if (XELLooksLikeUtf8W(XELWideString(std::u16string_view(bytes))) != looks) __builtin_trap();
  XELUtf8BytesToWide(XELWideString(std::u16string_view(bytes)));
  return 0;
}
