// Plain text of any shape reaches the lines and heading passes: any UTF-8
// bytes with mode, style, font-size and anchor items in between must pass
// through both passes without a crash, every line record must link to its
// marker and back, and no word text may be lost or gained by the splitting
// and joining of words.
//
// Input: the document as UTF-8; bytes 0x01 to 0x06 in it become items: 0x01
// paragraph-per-line, 0x02 reflow, 0x03 bold on, 0x04 bold off, 0x05 a
// font size (the next byte), 0x06 an anchor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "XEL_Import.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::u16string Words(const XELImport& engine) {
  std::u16string out;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemWord) out.append(item->text.View());
  }
  return out;
}

std::int32_t ChapterWord(const void*, std::u16string_view word) {
  return word.size() == 7 && (word[0] == u'C' || word[0] == u'c') ? 0 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELImport engine;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    const bool code = i < size && data[i] >= 1 && data[i] <= 6;
    if (i < size && !code) continue;
    if (i > start) engine.AppendBytes(data + start, static_cast<std::int32_t>(i - start));
    start = i + 1;
    if (!code) break;
    switch (data[i]) {
      case 1:
        engine.AppendControl(kXELCodeParagraphPerLine);
        break;
      case 2:
        engine.AppendControl(kXELCodeReflow);
        break;
      case 3:
        engine.AppendControl(kXELCodeBoldOn);
        break;
      case 4:
        engine.AppendControl(kXELCodeBoldOff);
        break;
      case 5:
        engine.AppendControlItem(kXELItemFontSize, i + 1 < size ? data[i + 1] : 0);
        start = i + 2;
        ++i;
        break;
      default:
        engine.AppendControlItem(kXELItemAnchor, 0, XELWideString(u"a"));
        break;
    }
  }
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
  const std::u16string before = Words(engine);
  engine.BuildParagraphs(size % 2 == 0 ? 64 : 16384);
  engine.DetectHeadings(&ChapterWord, nullptr);
  Check(Words(engine) == before);
  std::int32_t index = 0;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    Check(line->marker != nullptr && line->marker->Line() == line);
    Check(line->index == index++);
  }
  return 0;
}
