// Tab expansion and the tagged header that the program's own text export
// writes at the top of a text.
#include "XEL_Import.h"
#include "core/XELParse.h"
#include "core/XELStringUtils.h"

namespace {

constexpr std::int32_t kTabStop = 8;

XELImport* EngineOf(const XELImportItem* token) {
  return token->Owner();
}
XELImport* EngineOf(const XELImportOEB* element) {
  return element->owner;
}
std::uint32_t SpacesAfter(const XELImportItem* token) {
  return token->SpacesAfter();
}
std::uint32_t SpacesAfter(const XELImportOEB*) {
  return 0;
}

// Expands the tabs of a list (tokens or elements share kinds 1 to 4) from
// `from` on. The column of the first tab is counted back to the last line
// break, across a part boundary if need be; after that it is kept while
// walking, so a line of many tabs costs one pass.
template <class Record>
void ExpandTabs(Record* from) {
  std::int64_t column = 0;
  bool known = false;
  for (Record* record = from; record != nullptr; record = record->next) {
    EngineOf(record)->Poll();
    switch (record->kind) {
      case kXELItemLineBreak:
        column = 0;
        known = true;
        break;
      case kXELItemWord:
        column += record->text.Length() + SpacesAfter(record);
        break;
      case kXELItemSpace:
        column += record->value;
        break;
      case kXELItemTab: {
        if (!known) {
          column = 0;
          for (Record* before = record->prev; before != nullptr && before->kind != kXELItemLineBreak;
               before = before->prev) {
            if (before->kind == kXELItemWord) column += before->text.Length() + SpacesAfter(before);
            if (before->kind == kXELItemSpace) column += before->value;
          }
          known = true;
        }
        const auto spaces = static_cast<std::uint32_t>(kTabStop - column % kTabStop);
        record->kind = kXELItemSpace;
        record->value = spaces;
        column += spaces;
        break;
      }
      default:
        break;
    }
  }
}

bool StartsWith(const XELWideString& text, const XELWideString& prefix) {
  return text.View().substr(0, static_cast<std::size_t>(prefix.Length())) == prefix.View();
}

}  // namespace

void XELImport::ExpandElementTabs() {
  ExpandTabs(firstElement);
}

void XELImport::ReadTaggedHeader() {
  XELImportItem* start = partStart != nullptr ? partStart : firstItem;
  ExpandTabs(start);
  XELImportItem* p = partStart != nullptr ? partStart : firstItem;
  while (p != nullptr) {
    const std::size_t marker = p->kind == kXELItemWord ? p->text.View().find(headerStart.View()) : std::u16string::npos;
    if (marker == std::u16string::npos) {
      p = p->next;
      continue;
    }
    // Text before the marker on its line stays, as a token of its own.
    if (marker > 0) p = SplitWordItem(p, static_cast<std::int32_t>(marker));
    XELImportItem* cursor = p;
    ReadLine(cursor);  // the marker's line goes with it
    for (;;) {
      XELImportItem* lineStart = cursor;
      const XELWideString line = cursor != nullptr ? XELTrim(ReadLine(cursor)) : XELWideString();
      const auto rest = [&](const XELWideString& key) {
        return XELTrim(XELWideString::Copy(line, key.Length(), line.Length() - key.Length()));
      };
      if (lineStart != nullptr && StartsWith(line, authorKey)) {
        author = rest(authorKey);
        pendingAuthor = author;
        headerAuthor = 1;
      } else if (lineStart != nullptr && StartsWith(line, titleKey)) {
        bookTitle = rest(titleKey);
        pendingTitle = bookTitle;
      } else if (lineStart != nullptr && StartsWith(line, codepageKey)) {
        headerCodepage = detector.FindCodepage(XELToInt(rest(codepageKey), -100));
      } else if (lineStart != nullptr && StartsWith(line, languageKey)) {
        headerLanguage = rest(languageKey);
      } else {
        // A finish line goes with the block; any other line stays in the text.
        if (lineStart == nullptr || !StartsWith(line, headerFinish)) cursor = lineStart;
        break;
      }
    }
    if (cursor == nullptr) {
      DeleteTextItems(p, nullptr);
      return;
    }
    if (cursor != p) DeleteTextItems(p, cursor->prev);
    p = cursor;
  }
}
