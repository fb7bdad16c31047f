// Detection reads documents of unknown encoding: any bytes, as plain text
// or as markup, must pass encoding and language detection without a crash,
// with every trial ending and leaving the stream, the read position and the
// tokens as they were. Two small dictionaries give the scoring work to do.
//
// Input: byte 0 bit 0 the markup flag, bits 1-7 the sample budget in steps
// of 64 units; the rest is the document, 0x01 ending a part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void AddWords(XELSpellCheck& detector, const std::vector<std::u16string>& words, const char16_t* name,
              std::int32_t page) {
  const std::vector<std::uint8_t> block = XELSpellCheckCompileWords(words);
  XELSpellCheckDict* dict = detector.NewDictionary(block.data(), block.size());
  dict->name = XELWideString(name);
  dict->codepages.push_back({page, detector.FindCodepage(page)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool markup = (data[0] & 1) != 0;
  const std::int32_t budget = 64 * (1 + (data[0] >> 1));
  XELImport engine;
  AddWords(engine.detector, {u"THE", u"AND", u"OF", u"TO", u"IN"}, u"English", 1252);
  AddWords(engine.detector, {u"\u0418", u"\u041D\u0415", u"\u041D\u0410", u"\u0427\u0422\u041E"}, u"Russian", 1251);
  std::size_t start = 1;
  for (std::size_t i = 1; i <= size; ++i) {
    if (i < size && data[i] != 1) continue;
    if (i > start) engine.AppendBytes(data + start, static_cast<std::int32_t>(i - start));
    if (i < size) engine.AppendControlItem(kXELItemEndOfPart, 0);
    start = i + 1;
  }
  const std::int32_t parts = engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  std::int32_t result = XELImport::kTokenizePart;
  for (std::int32_t part = 0; part <= parts && result != XELImport::kTokenizeFinished; ++part) {
    engine.detector.ResetScores();
    XELImportItem* const before = engine.lastItem;
    engine.partStart = before;
    XELImportBin* const readItem = engine.readItem;
    const std::int32_t readOffset = engine.readOffset;
    const std::string tokens = XELDumpTokens(engine);
    XELWideString language;
    const XELSpellCheckCodepage* entry = engine.DetectEncoding(budget, markup, language);
    Check(engine.readItem == readItem && engine.readOffset == readOffset && engine.partStart == before);
    Check(XELDumpTokens(engine) == tokens);
    result = engine.TokenizeStream(entry, 0);
    engine.DiscardConsumed();
    engine.partStart = before != nullptr ? before->next : engine.firstItem;
    engine.ReadTaggedHeader();
  }
  return 0;
}
