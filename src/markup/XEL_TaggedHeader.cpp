// Tab expansion and the tagged header that the program's own text export
// writes at the top of a text.
#include "XEL_Import.h"
#include "core/XELParse.h"
#include "core/XELStringUtils.h"

namespace {

constexpr std::int32_t kTabStop = 8;

std::uint32_t SpacesAfter(const XELImportItem* token) {
  return token->SpacesAfter();
}
std::uint32_t SpacesAfter(const XELImportOEB*) {
  return 0;
}

// The columns a record takes on its line.
template <class Record>
std::int64_t Width(const Record* record) {
  if (record->kind == kXELItemWord) return record->text.Length() + SpacesAfter(record);
  if (record->kind == kXELItemSpace) return record->value;
  return 0;
}

// Expands the tabs of a list (tokens or elements share kinds 1 to 4) from
// `from` on, and calls `word` with each word record. A tab's column is
// counted from the last point where it was known (a line break or the tab
// before it on its line), so only the lines that hold a tab have their words
// measured, and each of them once; the column of a line's first tab is
// counted back to the line break, across a part boundary if need be.
template <class Record, class WordSeen>
void ExpandTabs(XELImport& engine, Record* from, WordSeen&& word) {
  Record* known = nullptr;  // the record whose end is at `column`
  std::int64_t column = 0;
  for (Record* record = from; record != nullptr; record = record->next) {
    engine.Poll();
    switch (record->kind) {
      case kXELItemLineBreak:
        known = record;
        column = 0;
        break;
      case kXELItemWord:
        word(record);
        break;
      case kXELItemTab: {
        if (known == nullptr) {
          column = 0;
          for (Record* before = record->prev; before != nullptr && before->kind != kXELItemLineBreak;
               before = before->prev)
            column += Width(before);
        } else {
          for (Record* between = known->next; between != record; between = between->next) column += Width(between);
        }
        const auto spaces = static_cast<std::uint32_t>(kTabStop - column % kTabStop);
        record->kind = kXELItemSpace;
        record->value = spaces;
        column += spaces;
        known = record;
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
  ExpandTabs(*this, firstElement, [](const XELImportOEB*) {});
}

void XELImport::ReadTaggedHeader() {
  // The walk that expands the tabs also finds the first word that holds the
  // marker; the words before it hold none, and a tab's expansion changes no
  // word, so the search goes on from there.
  const std::u16string_view start = headerStart.View();
  const auto holdsMarker = [start](const XELImportItem* word) {
    const std::u16string_view text = word->text.View();
    return text.size() >= start.size() && text.find(start) != std::u16string_view::npos;
  };
  XELImportItem* p = nullptr;
  ExpandTabs(*this, partStart != nullptr ? partStart : firstItem, [&](XELImportItem* word) {
    if (p == nullptr && holdsMarker(word)) p = word;
  });
  while (p != nullptr) {
    const std::size_t marker =
        p->kind == kXELItemWord && holdsMarker(p) ? p->text.View().find(start) : std::u16string::npos;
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
