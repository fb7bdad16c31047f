// Markup of any shape reaches the clean-up, lists and styles, lines and
// heading passes: any bytes must pass through the whole chain without a
// crash, and afterwards no open element, list or open tag may be left, and
// every link target and anchor must point at each other. The clean-up's
// work stays linear in the input.
//
// Input: optionally a style sheet first, between two 0x02 bytes at the
// start; then the parts of the document, separated by 0x01 bytes, each
// read as UTF-8 under the file name "d<n>/p.htm".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "XEL_Import.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One engine for the process, emptied before each input as the import
  // empties it between documents: its tag tables are built once, so an
  // input's run covers the passes, not the set-up.
  static XELImport& engine = *new XELImport;
  engine.Clear();
  // The step count bounds this input's clean-up alone; nothing in the
  // engine resets it between documents.
  engine.scanSteps = 0;
  std::size_t at = 0;
  if (size > 0 && data[0] == 2) {
    std::size_t end = 1;
    while (end < size && data[end] != 2) ++end;
    engine.ParseStyleSheet(data + 1, static_cast<std::int64_t>(end - 1));
    at = end < size ? end + 1 : size;
  }
  engine.AppendControl(kXELCodeParagraphPerLine);
  int part = 0;
  for (std::size_t start = at; start <= size;) {
    std::size_t end = start;
    while (end < size && data[end] != 1) ++end;
    const std::string name = "d" + std::to_string(part++) + "/p.htm";
    engine.AppendControlItem(kXELItemFileStart, 0, XELWideString(std::u16string(name.begin(), name.end())));
    if (end > start) engine.AppendBytes(data + start, static_cast<std::int32_t>(end - start));
    engine.AppendControlItem(kXELItemEndOfPart, 0);
    start = end + 1;
  }
  engine.readItem = nullptr;
  engine.partStart = nullptr;
  for (;;) {
    XELImportItem* const before = engine.lastItem;
    const std::int32_t result = engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
    engine.DiscardConsumed();
    engine.partStart = before != nullptr ? before->next : engine.firstItem;
    if (engine.partStart != nullptr) {
      engine.ReadTaggedHeader();
      engine.NormaliseMarkup();
      // The clean-up's searches step over each item a bounded number of
      // times: a walk to the part's end for every stray "<" or unmatched
      // closing tag is a finding.
      Check(engine.scanSteps <= 16 * (static_cast<std::uint64_t>(size) + 16));
      engine.ResolveListsAndStyles();
      engine.BuildParagraphs(size % 2 == 0 ? 64 : 16384);
      engine.DetectHeadings(XELWideString());
      Check(engine.firstStyle == nullptr && engine.firstClass == nullptr && engine.firstNumber == nullptr);
    }
    if (result != XELImport::kTokenizePart) break;
  }
  for (const XELImportUrl* url = engine.firstLink; url != nullptr; url = url->next)
    Check(url->token == nullptr || url->token->Url() == url);
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemAnchor && item->Link() != nullptr) Check(item->Url()->token == item);
  }
  return 0;
}
