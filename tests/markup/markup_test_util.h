// Helpers of the markup engine tests: token lists from short descriptions,
// dumps to compare, and a check of every list's links.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace markup_test {

// Each byte one unit (Latin-1), as a byte name arrives before decoding.
inline XELWideString W(std::string_view text) {
  std::u16string units;
  for (char byte : text) units.push_back(static_cast<unsigned char>(byte));
  return XELWideString(units);
}

// Appends one token per piece: "\n" a line break, "$end" an end of part,
// a run of blanks a space token of that count, anything else a word.
inline void AddTokens(XELImport& engine, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    if (piece == "\n") {
      engine.AppendItem(kXELItemLineBreak);
    } else if (piece == "$end") {
      engine.AppendItem(kXELItemEndOfPart);
    } else if (!piece.empty() && piece.find_first_not_of(' ') == std::string_view::npos) {
      engine.AppendItem(kXELItemSpace)->value = static_cast<std::uint32_t>(piece.size());
    } else {
      engine.AppendItem(kXELItemWord)->text = W(piece);
    }
  }
}

inline std::string Tokens(const XELImport& engine) {
  return XELDumpTokens(engine);
}

// Walks a list both ways: every record's owner is the engine, links agree,
// first and last are the ends; returns the count.
template <class Record>
const XELImport* EngineOf(const Record* record) {
  return record->owner;
}
inline const XELImport* EngineOf(const XELImportItem* token) {
  return token->Owner();
}
inline const XELImport* EngineOf(const XELImportLine* line) {
  return line->Owner();
}

template <class Record>
int CheckList(const XELImport& engine, Record* first, Record* last) {
  int count = 0;
  const Record* previous = nullptr;
  for (const Record* record = first; record != nullptr; record = record->next) {
    EXPECT_EQ(EngineOf(record), &engine);
    EXPECT_EQ(record->prev, previous);
    previous = record;
    ++count;
  }
  EXPECT_EQ(previous, last);
  return count;
}

// Every list consistent; returns the total number of records.
inline int CheckAllLists(const XELImport& engine) {
  int total = CheckList(engine, engine.firstItem, engine.lastItem);
  total += CheckList(engine, engine.firstStyle, engine.lastStyle);
  total += CheckList(engine, engine.firstLine, engine.lastLine);
  total += CheckList(engine, engine.firstImage, engine.lastImage);
  total += CheckList(engine, engine.firstElement, engine.lastElement);
  total += CheckList(engine, engine.firstOutput, engine.lastOutput);
  total += CheckList(engine, engine.firstLink, engine.lastLink);
  total += CheckList(engine, engine.firstNumber, engine.lastNumber);
  total += CheckList(engine, engine.firstClass, engine.lastClass);
  total += CheckList(engine, engine.firstRule, engine.lastRule);
  total += CheckList(engine, engine.firstState, engine.lastState);
  return total;
}

}  // namespace markup_test

namespace markup_test {

// The tag and comment steps of the markup clean-up over the whole list;
// with foldWhiteSpace also its white-space steps (outside PRE): a run of
// spaces becomes one, none after a line break, and a source line break
// becomes a space.
inline void WalkTags(XELImport& engine, bool foldWhiteSpace = false) {
  XELImportItem* item = engine.firstItem;
  while (item != nullptr) {
    const std::u16string_view text = item->text.View();
    if (item->kind == kXELItemWord && text.substr(0, 4) == u"<!--") {
      item = engine.DeleteComment(item);
    } else if (item->kind == kXELItemWord && text.size() >= 2 && text[0] == u'<') {
      item = engine.DispatchTagAt(item);
    } else if (foldWhiteSpace && item->kind == kXELItemSpace) {
      while (item->prev != nullptr && item->prev->kind == kXELItemSpace) delete item->prev;
      item->value = 1;
      XELImportItem* following = item->next;
      const XELImportItem* before = engine.PreviousContentItem(item);
      if (before != nullptr && before->kind == kXELItemLineBreak) delete item;
      item = following;
    } else if (foldWhiteSpace && item->kind == kXELItemLineBreak) {
      const XELImportItem* before = engine.PreviousContentItem(item);
      if (before == nullptr || before->kind != kXELItemSpace) engine.InsertItemBefore(item, kXELItemSpace)->value = 1;
      XELImportItem* following = item->next;
      delete item;
      item = following;
    } else {
      item = item->next;
    }
  }
}

// The tag names on the open-tag stack, bottom first, joined by blanks.
inline std::string OpenTags(const XELImport& engine) {
  std::string names;
  for (const XELImportClass* open = engine.firstClass; open != nullptr; open = open->next)
    names += (names.empty() ? "" : " ") + XELDumpText(open->tagName);
  return names;
}

}  // namespace markup_test

namespace markup_test {

inline XELSpellCheckDict* AddDict(XELSpellCheck& detector, const std::vector<std::u16string>& words,
                                  std::string_view name, std::vector<std::int32_t> pages = {}) {
  const std::vector<std::uint8_t> block = XELSpellCheckCompileWords(words);
  XELSpellCheckDict* dict = detector.NewDictionary(block.data(), block.size());
  dict->name = W(name);
  for (std::int32_t number : pages) dict->codepages.push_back({number, detector.FindCodepage(number)});
  return dict;
}

}  // namespace markup_test
