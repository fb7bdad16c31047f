// Text of token and element ranges, comments and the clean-up's tag step.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "XEL_Import.h"
#include "XEL_References.h"

namespace {

bool EndsWith(const auto& text, std::u16string_view suffix) {
  const std::u16string_view view = text.View();
  return view.size() >= suffix.size() && view.substr(view.size() - suffix.size()) == suffix;
}

// Appends one token's or element's share of a joined text.
// `spaces`: those that follow a word token (XELImportItem::SpacesAfter).
void Join(std::u16string& joined, std::uint8_t kind, const auto& text, std::uint32_t value, std::uint32_t spaces) {
  switch (kind) {
    case kXELItemWord:
      joined.append(text.View());
      joined.append(spaces, u' ');
      break;
    case kXELItemSpace:
      joined.append(value, u' ');
      break;
    case kXELItemLineBreak:
      joined.append(u"\r\n");
      break;
    default:
      break;
  }
}

// The position of the first "&" (or "%" with percentEscapes, whichever
// comes first); npos for none.
std::size_t FirstReference(std::u16string_view text, bool percentEscapes) {
  const std::size_t ampersand = text.find(u'&');
  return percentEscapes ? std::min(ampersand, text.find(u'%')) : ampersand;
}

}  // namespace

void XELImport::GatherText(XELImportItem* first, XELImportItem* last, XELWideString& out, TextDecoding decoding) {
  std::u16string joined;
  for (XELImportItem* item = first; item != nullptr; item = item->next) {
    Join(joined, item->kind, item->text, item->value, item->SpacesAfter());
    if (item == last) break;
  }
  const bool percentEscapes = decoding == TextDecoding::kReferencesAndPercent;
  const std::size_t start =
      decoding == TextDecoding::kRaw ? std::u16string::npos : FirstReference(joined, percentEscapes);
  if (start == std::u16string::npos) {
    out = XELWideString(joined);
    sourceText = nullptr;
    sourceLength = sourcePos = 0;
    return;
  }
  std::u16string written;
  DecodeReferencesInto(joined, start, percentEscapes, written);
  out = XELWideString(written);
}

XELWideString XELImport::DecodeAttributeValue(const char16_t* units, std::int32_t length) {
  const std::u16string_view raw(units, static_cast<std::size_t>(XELWideString::LengthBounded(units, length)));
  const std::size_t start = FirstReference(raw, true);
  if (start == std::u16string_view::npos) return XELWideString(raw);
  // The caller reads further attributes from the decoding window: keep it.
  const char16_t* const text = sourceText;
  const std::int32_t textLength = sourceLength;
  const std::int32_t position = sourcePos;
  std::u16string written;
  DecodeReferencesInto(raw, start, true, written);
  sourceText = text;
  sourceLength = textLength;
  sourcePos = position;
  return XELWideString(written);
}

void XELImport::DecodeReferencesInto(std::u16string_view text, std::size_t start, bool percentEscapes,
                                     std::u16string& written) {
  written.assign(text.substr(0, start));
  sourceText = text.data();
  sourceLength = static_cast<std::int32_t>(text.size());
  sourcePos = static_cast<std::int32_t>(start);
  while (sourcePos < sourceLength) {
    char32_t code = 0;
    if (DecodeNumericReference(code, percentEscapes) || DecodeNamedReference(code)) {
      // Controls and soft hyphens carry nothing readable; the em dash reads
      // as a plain dash; Symbol-font text arrives in the private-use area.
      if (code < 32 || code == 173) {
        // dropped
      } else if (code == 8212) {
        written.push_back(u'-');
      } else if (code >= 0xF020 && code <= 0xF0FF) {
        written.push_back(XELSymbolFontToUnicode(static_cast<char16_t>(code)));
      } else {
        char16_t units[2];
        written.append(units, static_cast<std::size_t>(XELCodePointToUtf16(code, units)));
      }
    } else {
      written.push_back(sourceText[sourcePos++]);
    }
    while (sourcePos < sourceLength && sourceText[sourcePos] != u'&' &&
           (!percentEscapes || sourceText[sourcePos] != u'%'))
      written.push_back(sourceText[sourcePos++]);
  }
  // The text may die after this: leave no window on it.
  sourceText = nullptr;
  sourceLength = sourcePos = 0;
}

void XELImport::GatherPackageText(XELImportOEB* first, XELImportOEB* last, XELWideString& out, TextDecoding decoding) {
  std::u16string joined;
  for (XELImportOEB* element = first; element != nullptr; element = element->next) {
    // Element kinds 1-3 join as token kinds 1-3 do.
    Join(joined, element->kind, element->text, element->value, 0);
    if (element == last) break;
  }
  // Decode the joined text through a scratch word: one decoder for both paths.
  const std::unique_ptr<XELImportItem> scratch(new (this) XELImportItem());
  scratch->kind = kXELItemWord;
  scratch->text = XELWideString(joined);
  GatherText(scratch.get(), scratch.get(), out, decoding);
}

XELImportItem* XELImport::DeleteComment(XELImportItem* start) {
  // A comment that never ends keeps the text after it: deleting to the end
  // of the part would make an unterminated "<!--" an empty book.
  if (inTagWalk && commentEndMissing) return start->next;
  XELImportItem* last = nullptr;
  for (XELImportItem* item = start; item != nullptr && item->kind != kXELItemEndOfPart; item = item->next) {
    ++scanSteps;
    if (item->kind == kXELItemWord && EndsWith(item->text, u"-->")) {
      last = item;
      break;
    }
  }
  if (last == nullptr) {
    if (inTagWalk) commentEndMissing = true;
    return start->next;
  }
  XELImportItem* const following = last->next;
  for (XELImportItem* item = start; item != following;) {
    XELImportItem* next = item->next;
    delete item;
    item = next;
  }
  return following;
}

XELImportItem* XELImport::DispatchTagAt(XELImportItem* start) {
  tagStartItem = start;
  XELImportItem* end = nullptr;
  if (!FindTagEndItem(end) || end == nullptr) return start->next;  // stays a word
  XELImportItem* const resume = end->next;
  const std::u16string_view first = start->text.View();
  const std::u16string_view name = first.substr(1, first.size() - (start == end ? 2 : 1));
  XELWideString text;
  GatherText(start, end, text, TextDecoding::kRaw);
  DispatchTag(start, end, text, XELWideString(name));
  return resume;
}
