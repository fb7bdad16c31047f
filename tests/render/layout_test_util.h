// Helpers of the layout tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_Files.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"

// Stores one edited paragraph (its text and a paragraph end) in an edits
// record under its line number, as the paragraph editor does.
inline void PutEditedParagraph(XELOpt& edits, std::uint32_t line, const std::u16string& text) {
  XELStream patch;
  XELTextAtomWritePatch edit(&patch);
  edit.Put(kAtomText, 0, static_cast<std::int32_t>(text.size()), text.data());
  edit.Put(kAtomParagraphEnd, 0, 0, nullptr);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(patch.Length()));
  patch.Read(bytes.data(), 0, static_cast<std::int32_t>(bytes.size()));
  edits.FindOrAdd(line)->SetBlobValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
