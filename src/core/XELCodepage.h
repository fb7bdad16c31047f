// The engine's code-page converter: the built-in tables of src/codepage
// with the calls on the engine's strings and byte buffers.
//
// One converter per user of conversions (the bookmarks window, the export
// window, a document reader and the markup import each keep their own);
// callers keep it open and open it again only when the wanted code page
// differs from the selected one.
#pragma once
#include <cstdint>

#include "XELCodepageTable.h"
#include "XELMem.h"
#include "XELWideString.h"

class XELCodepageConverter : public XELCodepageConverterBase {
 public:
  // n bytes of the selected code page as text: at most n units, "?" for
  // each byte that starts no mapped sequence. Empty when nothing is selected.
  XELWideString Decode(const void* bytes, std::int32_t n);

  // The text in the selected code page, into `out` (its old data freed; its
  // size the byte count). A unit without a mapping becomes the page's "?",
  // or nothing when the page cannot encode "?". Empty text or no selected
  // page leaves `out` empty.
  void Encode(const XELWideString& text, XELMem& out);
};
