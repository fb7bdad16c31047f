// Markup from outside files reaches the tag dispatch: any bytes, cut into
// the tokens the tokenizer makes, must pass the tag walk without a crash,
// with every walk ending and every list and cross link consistent, and
// every record must go again on Clear. The output stream gets the same
// bytes as appends of every kind.
//
// Input: the bytes as Latin-1 text. Blanks, line breaks and tabs make their
// tokens, a word ends after ">", U+0001 ends a part, U+0002 makes a control
// token, U+0003 a line marker. The first line names style rules: each
// ".name" before the first line break becomes a rule, bold, italic or
// neither by its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"
#include "fuzz_markup_checks.h"

namespace {

using fuzz_markup::Check;
using fuzz_markup::CheckList;

void CheckLinks(const XELImport& engine) {
  CheckList(engine, engine.firstItem, engine.lastItem);
  CheckList(engine, engine.firstClass, engine.lastClass);
  CheckList(engine, engine.firstState, engine.lastState);
  CheckList(engine, engine.firstLine, engine.lastLine);
  CheckList(engine, engine.firstStyle, engine.lastStyle);
  CheckList(engine, engine.firstOutput, engine.lastOutput);
  for (const XELImportStyleState* state = engine.firstState; state != nullptr; state = state->next) {
    Check(state->saveToken == nullptr || state->saveToken->Link() == state);
    Check(state->restoreToken == nullptr || state->restoreToken->Link() == state);
    Check(state->openTag == nullptr || state->openTag->state == state);
  }
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (const XELImportStyleState* state = item->State())
      Check(state->saveToken == item || state->restoreToken == item);
  }
}

void Tokenize(XELImport& engine, const std::u16string& text) {
  std::u16string word;
  auto flush = [&] {
    if (word.empty()) return;
    engine.AppendItem(kXELItemWord)->text = XELWideString(word);
    word.clear();
  };
  for (char16_t unit : text) {
    switch (unit) {
      case u' ':
        flush();
        if (engine.lastItem != nullptr && engine.lastItem->kind == kXELItemSpace) {
          ++engine.lastItem->value;
        } else {
          engine.AppendItem(kXELItemSpace)->value = 1;
        }
        break;
      case u'\n':
      case u'\t':
        flush();
        engine.AppendItem(unit == u'\n' ? kXELItemLineBreak : kXELItemTab);
        break;
      case 1:
        flush();
        engine.AppendItem(kXELItemEndOfPart);
        break;
      case 2:
        flush();
        engine.InsertControlBefore(nullptr, static_cast<std::uint8_t>(text.size() & 0x1F));
        break;
      case 3:
        flush();
        engine.InsertLineMarker(nullptr);
        break;
      default:
        word.push_back(unit);
        if (unit == u'>') flush();
        break;
    }
  }
  flush();
}

void AddRules(XELImport& engine, const std::u16string& line) {
  std::size_t at = 0;
  while ((at = line.find(u'.', at)) != std::u16string::npos) {
    const std::size_t end = std::min(line.find(u' ', at), line.size());
    XELImportCSS* rule = engine.AppendRule();
    rule->selector = XELWideString(line.substr(at, end - at));
    rule->styleBits = rule->styleMask = static_cast<std::uint32_t>((end - at) % 16);
    at = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text(data, data + size);
  // One engine for the process, emptied before each input: its tag tables
  // are built once, so an input's run covers the dispatch, not the set-up.
  static XELImport& engine = *new XELImport;
  engine.Clear();
  const std::size_t firstBreak = std::min(text.find(u'\n'), text.size());
  AddRules(engine, text.substr(0, firstBreak));
  Tokenize(engine, text);
  engine.partStart = engine.firstItem;
  std::size_t tokens = 0;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) ++tokens;
  fuzz_markup::WalkTags(engine, tokens);
  CheckLinks(engine);
  volatile std::size_t sink = XELDumpTokens(engine).size();

  // Delete every third token: each cascade must leave the lists whole.
  std::size_t index = 0;
  for (XELImportItem* item = engine.firstItem; item != nullptr;) {
    XELImportItem* following = item->next;
    // A cascade may take the following token too: restart from the start then.
    const bool partnerNext = following != nullptr && following->Link() != nullptr && item->Link() == following->Link();
    if (index++ % 3 == 0) {
      delete item;
      item = partnerNext ? engine.firstItem : following;
    } else {
      item = following;
    }
    CheckLinks(engine);
  }

  // The same bytes as appends of every kind.
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    switch (byte % 8) {
      case 0:
        engine.AppendBytes(data + i, static_cast<std::int32_t>(std::min<std::size_t>(size - i, byte * 20)));
        break;
      case 1:
        engine.AppendWideChar(byte);
        break;
      case 2:
        engine.AppendControl(byte);
        break;
      case 3:
        engine.DropLastWideChar();
        break;
      case 4:
        engine.AppendByte(byte);
        break;
      case 5: {
        char16_t unit = 0;
        sink = sink + engine.PeekLastWideChar(unit) + engine.PeekLeadBytes();
        break;
      }
      case 6:
        engine.readItem = engine.lastOutput;
        engine.DiscardConsumed();
        break;
      default: {
        std::uint8_t out[64];
        sink = sink + engine.ReadBytes(engine.firstOutput, byte % 5, 64, out) + engine.CountParts();
        break;
      }
    }
  }
  CheckLinks(engine);
  engine.Clear();
  Check(engine.firstItem == nullptr && engine.firstClass == nullptr && engine.firstState == nullptr &&
        engine.firstOutput == nullptr && engine.firstLine == nullptr);
  (void)sink;
  return 0;
}
